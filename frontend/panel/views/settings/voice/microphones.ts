// The microphone choice of the speech input card.
import { PLATFORM_TEXTS } from "../../../../core/platform-texts";

export function listAudioInputs(): Promise<MediaDeviceInfo[]> {
  const devices = typeof navigator === "undefined" ? undefined : navigator.mediaDevices;
  if (!devices?.enumerateDevices) return Promise.resolve([]);
  return devices.enumerateDevices().then((all) => all.filter((d) => d.kind === "audioinput"));
}

/** The system default, then each real input by its label or its place among them. */
export function microphoneOptions(inputs: readonly MediaDeviceInfo[]): { value: string; label: string }[] {
  const real = inputs.filter((d) => d.deviceId !== "" && d.deviceId !== "default");
  return [
    { value: "", label: PLATFORM_TEXTS.defaultMicrophone },
    ...real.map((d, i) => ({ value: d.deviceId, label: d.label || `Microphone ${i + 1}` })),
  ];
}
