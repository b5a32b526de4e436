import { navigate, type PageProps } from "../../navigate";
import { OnboardingWizard } from "./OnboardingWizard";

/** The route's page: the wizard, handing over to the chat when it finishes, or back where it was opened. */
export function OnboardingPage({ openedFrom }: PageProps) {
  return <OnboardingWizard onFinish={() => navigate("chat")} onClose={() => navigate(openedFrom ?? "chat")} />;
}
