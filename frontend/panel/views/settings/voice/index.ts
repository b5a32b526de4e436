export { VoicePage, VoicePage as default } from "./VoicePage";
