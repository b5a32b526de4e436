import { LanguageCard } from "./LanguageCard";
import { SleepCard } from "./SleepCard";
import { SpeechInputCard } from "./SpeechInputCard";
import { SpokenRepliesCard } from "./SpokenRepliesCard";

export function VoicePage() {
  return (
    <>
      <SpokenRepliesCard />
      <SpeechInputCard />
      <SleepCard />
      <LanguageCard />
    </>
  );
}
