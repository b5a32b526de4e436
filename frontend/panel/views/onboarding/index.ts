export { OnboardingPage as default } from "./OnboardingPage";
export { OnboardingWizard } from "./OnboardingWizard";
