import { providerInfo, type Settings } from "../../../core";

export const ONBOARDING_STEPS = [
  { id: "welcome", name: "Welcome" },
  { id: "mode", name: "Local or cloud" },
  { id: "ai", name: "Model" },
  { id: "voice", name: "Voice" },
  { id: "behavior", name: "Behaviour" },
  { id: "privacy", name: "Privacy" },
  { id: "done", name: "Meet Mavo" },
] as const;

export type StepId = (typeof ONBOARDING_STEPS)[number]["id"];

export function stepIndex(step: StepId): number {
  return ONBOARDING_STEPS.findIndex((s) => s.id === step);
}

/** The step `by` places away, held within the first and the last. */
export function moveStep(step: StepId, by: number): StepId {
  const at = Math.min(ONBOARDING_STEPS.length - 1, Math.max(0, stepIndex(step) + by));
  return ONBOARDING_STEPS[at]!.id;
}

/** The model of the active provider, "" when none is chosen. */
export function activeModel(settings: Settings): string {
  return settings.ai.providers[settings.ai.provider as keyof Settings["ai"]["providers"]]?.model ?? "";
}

export function activeLabel(settings: Settings): string {
  return providerInfo(settings.ai.provider)?.label ?? settings.ai.provider;
}

export function forwardLabel(step: StepId, settings: Settings): string {
  if (step === "done") return "Meet Mavo";
  if (step === "ai" && activeModel(settings) === "") return "Skip for now";
  return "Continue";
}
