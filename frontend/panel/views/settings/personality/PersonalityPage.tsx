import { CheckInsCard } from "./CheckInsCard";
import { PersonalityCard } from "./PersonalityCard";

export function PersonalityPage() {
  return (
    <>
      <PersonalityCard />
      <CheckInsCard />
    </>
  );
}
