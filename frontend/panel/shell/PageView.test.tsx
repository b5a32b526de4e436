import { render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { HostContext } from "../../core";
import { panelFixture } from "../testing";
import type { RouteId } from "../navigate";
import { routeEntry } from "../routes";
import { ConfirmProvider } from "./confirm";
import { PageView } from "./PageView";
import { RepositoryProvider } from "./repository";

async function show(route: RouteId) {
  const { host } = await panelFixture();
  return render(
    <HostContext.Provider value={host}>
      <ConfirmProvider>
        <RepositoryProvider>
          <PageView route={route} />
        </RepositoryProvider>
      </ConfirmProvider>
    </HostContext.Provider>,
  );
}

describe("a page whose view has loaded ahead", () => {
  it.each([
    ["history", "Conversation history"],
    ["memory", "Saved memories"],
  ] as const)("%s draws its view in the first render, never the page's loading line", async (route, title) => {
    await routeEntry(route).preload();
    const { container } = await show(route);
    expect(container.querySelector(".page-loading")).toBeNull();
    expect(screen.getByText(title)).toBeTruthy();
  });

  it("a view not loaded yet shows the loading line until it comes", async () => {
    const { container } = await show("tasks");
    expect(container.querySelector(".page-loading")).not.toBeNull();
    await waitFor(() => expect(container.querySelector(".page-loading")).toBeNull(), { timeout: 10000 });
    expect(container.textContent).not.toBe("");
  });
});
