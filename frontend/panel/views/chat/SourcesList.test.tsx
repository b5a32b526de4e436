import { act, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { MessageSource } from "../../../core";
import { SourcesList } from "./SourcesList";

const source = (n: number, patch: Partial<MessageSource> = {}): MessageSource => ({
  n,
  title: `Source ${n}`,
  url: `https://example.org/${n}`,
  domain: "example.org",
  publishedAt: null,
  retrievedAt: Date.UTC(2026, 0, 5, 9, 7),
  cited: false,
  snippetOnly: false,
  ...patch,
});

function show(sources: MessageSource[], query: string | null = null) {
  const open = vi.fn();
  const openSearch = vi.fn();
  render(<SourcesList sources={sources} query={query} open={open} openSearch={openSearch} />);
  return { open, openSearch };
}

const box = (n: number) => screen.getByLabelText(`Select source ${n}`) as HTMLInputElement;

describe("SourcesList", () => {
  it("starts with the cited sources selected and opens the selection in list order", async () => {
    const { open } = show([source(1, { cited: true }), source(2), source(3, { cited: true, snippetOnly: true })]);
    expect([box(1).checked, box(2).checked, box(3).checked]).toEqual([true, false, true]);
    expect(screen.getByText(/· not cited/).closest(".source")?.textContent).toContain("Source 2");
    expect(screen.getByText(/snippet only/).closest(".source")?.className).toBe("source cited");
    await act(async () => box(2).click());
    await act(async () => box(1).click());
    await act(async () => screen.getByRole("button", { name: "Open selected (2)" }).click());
    expect(open).toHaveBeenCalledWith(["https://example.org/2", "https://example.org/3"]);
  });

  it("with nothing cited starts empty, disables opening and marks nothing as not cited", () => {
    show([source(1), source(2)]);
    expect([box(1).checked, box(2).checked]).toEqual([false, false]);
    expect(screen.queryByText(/not cited/)).toBeNull();
    expect((screen.getByRole("button", { name: "Open selected (0)" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("a title opens only its own address and the page does not follow the link", async () => {
    const { open } = show([source(1, { cited: true }), source(2)]);
    const link = screen.getByRole("link", { name: "Source 2" });
    expect(link.getAttribute("title")).toBe("https://example.org/2");
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    await act(async () => void link.dispatchEvent(click));
    expect(click.defaultPrevented).toBe(true);
    expect(open).toHaveBeenCalledWith(["https://example.org/2"]);
  });

  it("makes links only of http and https addresses", () => {
    show([
      source(1, { url: "javascript:alert(1)", title: "Click me" }),
      source(2, { url: "file:///etc/passwd", title: "Local" }),
      source(3, { url: "http://example.org/a", title: "Plain web" }),
    ]);
    expect(screen.getAllByRole("link").map((a) => a.textContent)).toEqual(["Plain web"]);
    expect(screen.getByText("Click me").tagName).toBe("SPAN");
  });

  it("with only a search query offers only the search results", async () => {
    const { openSearch } = show([], "weather in Pune");
    expect(screen.queryByRole("button", { name: /Open selected/ })).toBeNull();
    await act(async () => screen.getByRole("button", { name: "Open Google results" }).click());
    expect(openSearch).toHaveBeenCalledWith("weather in Pune");
  });

  it("renders nothing without sources or query", () => {
    const { container } = render(<SourcesList sources={[]} query={null} open={vi.fn()} openSearch={vi.fn()} />);
    expect(container.innerHTML).toBe("");
  });
});
