export { AiPage as default } from "./AiPage";
export { CloudProviderSetup } from "./CloudProviderSetup";
export { OllamaSetup } from "./OllamaSetup";
