export { ChatView as default } from "./ChatView";
export { SourcesList } from "./SourcesList";
