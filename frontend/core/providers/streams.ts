export interface SseEvent {
  event?: string;
  data: string;
}

/** One parsed JSON value per non-empty line of newline-delimited JSON. */
export async function* parseNdjson(pieces: AsyncIterable<string>): AsyncGenerator<unknown, void, undefined> {
  let buffer = "";
  for await (const piece of pieces) {
    buffer += piece;
    let end: number;
    while ((end = buffer.indexOf("\n")) >= 0) {
      const line = buffer.slice(0, end).trim();
      buffer = buffer.slice(end + 1);
      if (line) yield JSON.parse(line);
    }
  }
  const rest = buffer.trim();
  if (rest) yield JSON.parse(rest);
}

/** Server-sent event records; a lone carriage return is not a line end. */
export async function* parseSse(pieces: AsyncIterable<string>): AsyncGenerator<SseEvent, void, undefined> {
  let buffer = "";
  let event: string | undefined;
  let data: string[] = [];

  function dispatch(): SseEvent | undefined {
    const record = data.length > 0 ? { event, data: data.join("\n") } : undefined;
    event = undefined;
    data = [];
    return record;
  }

  for await (const piece of pieces) {
    buffer += piece;
    let end: number;
    while ((end = buffer.indexOf("\n")) >= 0) {
      const line = buffer.slice(0, end > 0 && buffer[end - 1] === "\r" ? end - 1 : end);
      buffer = buffer.slice(end + 1);
      if (line === "") {
        const record = dispatch();
        if (record) yield record;
        continue;
      }
      if (line.startsWith(":")) continue;
      const colon = line.indexOf(":");
      const field = colon < 0 ? line : line.slice(0, colon);
      let value = colon < 0 ? "" : line.slice(colon + 1);
      if (value.startsWith(" ")) value = value.slice(1);
      if (field === "event") event = value;
      else if (field === "data") data.push(value);
    }
  }
  if (buffer.trim() !== "" && buffer.startsWith("data:")) data.push(buffer.slice(5).trimStart());
  const record = dispatch();
  if (record) yield record;
}
