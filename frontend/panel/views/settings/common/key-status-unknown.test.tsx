// A key status the vault cannot read (a keyring still busy, say) is not "no
// key stored": both pages with a key field say it is unknown, why, and ask
// again when told to.
import { act, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it } from "vitest";
import { clearDiagnostics, readDiagnostics, type Settings } from "../../../../core";
import { panelFixture, renderPanel } from "../../../testing";
import { CloudProviderSetup } from "../ai/CloudProviderSetup";
import { SearchPage } from "../search/SearchPage";
import { VoicePage } from "../voice/VoicePage";

const BUSY = "The system keyring is still busy with earlier requests; try again in a moment.";

const CASES: [string, { page: ReactNode; arrange?: (s: Settings) => void; id: string; saved: string }][] = [
  ["the cloud provider's key", { page: <CloudProviderSetup />, id: "openai", saved: "api.openai.com" }],
  [
    "the web search key",
    { page: <SearchPage />, arrange: (s) => void (s.search.provider = "tavily"), id: "search-tavily", saved: "api.tavily.com" },
  ],
];

describe("a key status the vault cannot read", () => {
  it.each(CASES)("for %s says so and why, and checks again when asked", async (_what, c) => {
    const fixture = await panelFixture({ withDb: false, settings: c.arrange });
    const asked: string[] = [];
    let answer: () => Promise<string | null> = () => Promise.reject(new Error(BUSY));
    fixture.host.secrets.status = (id) => (asked.push(id), answer());
    await renderPanel(c.page, fixture);
    await act(async () => undefined);

    expect(await screen.findByText(`Mavo couldn't tell whether a key is stored: ${BUSY}`)).toBeTruthy();
    expect(screen.queryByText("Not set.")).toBeNull();
    expect(asked).toEqual([c.id]);

    answer = async () => c.saved;
    await act(async () => screen.getByRole("button", { name: "Check again" }).click());
    expect(asked).toEqual([c.id, c.id]);
    expect(await screen.findByText(`Saved in the system keyring · only sent to ${c.saved}`)).toBeTruthy();
    expect(screen.queryByText(/couldn't tell whether a key is stored/)).toBeNull();
    expect(screen.queryByRole("button", { name: "Check again" })).toBeNull();
  });
});

describe("the cloud speech engine's key", () => {
  it("is unknown, not missing, while the vault cannot tell, and is asked again when told to", async () => {
    const fixture = await panelFixture({
      withDb: false,
      settings: (s) => {
        s.voice.sttEngine = "openai";
        s.voice.sttDownloadConsent = true;
      },
    });
    const asked: string[] = [];
    let answer: () => Promise<string | null> = () => Promise.reject(new Error(BUSY));
    fixture.host.secrets.status = (id) => (asked.push(id), answer());
    await renderPanel(<VoicePage />, fixture);
    await act(async () => undefined);

    expect(await screen.findByText(`Mavo couldn't tell whether a key is stored: ${BUSY}`)).toBeTruthy();
    expect(screen.queryByText(/Add your OpenAI key/)).toBeNull();

    answer = async () => null;
    await act(async () => screen.getByRole("button", { name: "Check again" }).click());
    expect(asked.filter((id) => id === "openai")).toHaveLength(2);
    expect(await screen.findByText(/Add your OpenAI key in Settings → AI & models/)).toBeTruthy();
    expect(screen.queryByText(/couldn't tell whether a key is stored/)).toBeNull();
  });
});

// The keyring's own description of a failure (no keyring service on the
// session bus) is said in words where the key's status shows, and kept only
// for diagnostics.
describe("a key status no keyring service could give", () => {
  const RAW = 'System keyring error: Object does not exist at path "/org/freedesktop/secrets"';
  const PAGES: [string, { page: ReactNode; arrange?: (s: Settings) => void }][] = [
    ["the AI page's cloud key", { page: <CloudProviderSetup /> }],
    [
      "the Voice page's OpenAI key",
      {
        page: <VoicePage />,
        arrange: (s) => {
          s.voice.sttEngine = "openai";
          s.voice.sttDownloadConsent = true;
        },
      },
    ],
  ];

  it.each(PAGES)("on %s says no keyring answered and what to do, the raw text in diagnostics only", async (_what, c) => {
    clearDiagnostics();
    const fixture = await panelFixture({ withDb: false, settings: c.arrange });
    fixture.host.secrets.status = () => Promise.reject(new Error(RAW));
    await renderPanel(c.page, fixture);
    await act(async () => undefined);

    expect(
      await screen.findByText(
        "Mavo couldn't tell whether a key is stored: No keyring service answered. Start or unlock your desktop's keyring (such as GNOME Keyring or KWallet), then check again.",
      ),
    ).toBeTruthy();
    expect(screen.queryByText(/org\/freedesktop|System keyring error/)).toBeNull();
    expect(readDiagnostics().map((d) => d.message)).toContain(`the openai key's status: ${RAW}`);
  });
});
