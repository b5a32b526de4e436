export { CheckInsCard } from "./CheckInsCard";
export { PersonalityCard } from "./PersonalityCard";
export { PersonalityPage, PersonalityPage as default } from "./PersonalityPage";
