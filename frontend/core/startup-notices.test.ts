import { describe, expect, it } from "vitest";
import type { HostApi } from "./host/host-api";
import { databaseNotice, startupNotices } from "./startup-notices";

const host = (notices?: string[]) => ({ startupNotices: notices }) as unknown as HostApi;

describe("startup notices", () => {
  it.each([
    ["nothing to tell", undefined, undefined, []],
    ["the host's notice", ["Settings kept as /x."], undefined, ["Settings kept as /x."]],
    [
      "a database failure with SQLite's text",
      undefined,
      new Error("file is not a database"),
      [
        "Mavo can't save conversations or memories right now: its database mavo.db couldn't be opened (file is not a database). The file was left as it is.",
      ],
    ],
  ] as const)("%s", (_name, notices, error, expected) => {
    expect(startupNotices(host(notices as string[] | undefined), error)).toEqual(expected);
  });

  it("names a failure that is not an Error by its text", () => {
    expect(databaseNotice("unable to open database file")).toContain("(unable to open database file)");
  });
});
