import { navigate } from "../../navigate";
import { OnboardingWizard } from "./OnboardingWizard";

/** The route's page: the wizard, handing over to the chat when it finishes. */
export function OnboardingPage() {
  return <OnboardingWizard onFinish={() => navigate("chat")} />;
}
