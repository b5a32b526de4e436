import { SearchHistoryCard } from "./SearchHistoryCard";
import { WebSearchCard } from "./WebSearchCard";

export function SearchPage() {
  return (
    <>
      <WebSearchCard />
      <SearchHistoryCard />
    </>
  );
}
