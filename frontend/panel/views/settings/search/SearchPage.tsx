import type { PageProps } from "../../../routes";
import { SettingsPlaceholder } from "../SettingsPlaceholder";
import { SearchHistoryCard } from "./SearchHistoryCard";

/** The web search page: for now its search history card below the placeholder. */
export function SearchPage(props: PageProps) {
  return (
    <SettingsPlaceholder {...props}>
      <SearchHistoryCard />
    </SettingsPlaceholder>
  );
}
