export { createFakeHost, type FakeHost, type FakeHostOptions } from "./fake-host";
export { memorySettings } from "./memory-settings";
export { refusingSettings } from "./refusing-settings";
export { EVERYDAY_MESSAGES } from "./everyday-messages";
