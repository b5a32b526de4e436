import { describe, expect, it } from "vitest";
import { parseNdjson, parseSse } from "./streams";
import { charByChar, collect, failure, splitAt } from "./testing";

async function* pieces(...parts: string[]) {
  for (const part of parts) yield part;
}

describe("parseNdjson", () => {
  it("joins an object split across pieces and reads a last line without a line feed", async () => {
    const values = await collect(parseNdjson(pieces('{"a":', '1}\n{"b":2}')));
    expect(values).toEqual([{ a: 1 }, { b: 2 }]);
  });

  it("skips blank lines and rejoins a character split between its UTF-16 halves", async () => {
    const text = '\n{"t":"hé😀"}\r\n  \n{"t":"x"}\n';
    const emoji = text.indexOf("😀") + 1;
    expect(await collect(parseNdjson(pieces(...splitAt(text, 4, emoji))))).toEqual([{ t: "hé😀" }, { t: "x" }]);
    expect(await collect(parseNdjson(pieces(...charByChar(text))))).toEqual([{ t: "hé😀" }, { t: "x" }]);
  });

  it("ends with the parser's error on a line that is not JSON", async () => {
    const values: unknown[] = [];
    const error = await failure(
      (async () => {
        for await (const value of parseNdjson(pieces('{"a":1}\n', "<html>\n", '{"b":2}\n'))) values.push(value);
      })(),
    );
    expect(error).toBeInstanceOf(SyntaxError);
    expect(values).toEqual([{ a: 1 }]);
  });
});

describe("parseSse", () => {
  it.each([
    ["event and two data lines", "event: note\ndata: one\ndata: two\n\n", [{ event: "note", data: "one\ntwo" }]],
    ["a comment", ": keep-alive\n\n", []],
    ["an unterminated last data line", "data: a\n\ndata:   b", [{ data: "a" }, { data: "b" }]],
    ["carriage-return line feeds", "event: x\r\ndata: 1\r\n\r\n", [{ event: "x", data: "1" }]],
    ["a lone carriage return", "data: a\rdata: b\n\n", [{ data: "a\rdata: b" }]],
    ["a field without a colon", "data\n\n", [{ data: "" }]],
    ["an event name alone", "event: ping\n\ndata: z\n\n", [{ data: "z" }]],
    ["only one leading space removed", "data:  two\nid: 4\nretry: 9\n\n", [{ data: " two" }]],
    ["data lines ended by the stream", "data: a\ndata: b\n", [{ data: "a\nb" }]],
  ])("%s", async (_name, text, expected) => {
    const want = expected.map((e) => ({ event: undefined, ...e }));
    expect(await collect(parseSse(pieces(text)))).toEqual(want);
    expect(await collect(parseSse(pieces(...charByChar(text))))).toEqual(want);
  });

  it("keeps a record whole when the line end is split between its two characters", async () => {
    const records = await collect(parseSse(pieces("data: {\"a\":", "1}\r", "\n\r", "\ndata: [DONE]\n\n")));
    expect(records).toEqual([
      { event: undefined, data: '{"a":1}' },
      { event: undefined, data: "[DONE]" },
    ]);
  });
});
