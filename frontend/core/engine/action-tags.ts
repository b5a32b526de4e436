// Action blocks: how the model asks for an action at the end of a reply, and
// how they are cut out of the text (also mid-stream, so a half-written tag
// never shows).

export interface ActionRequest {
  tool: string;
  args: Record<string, unknown>;
}

export interface ExtractedActions {
  visible: string;
  actions: ActionRequest[];
  malformed: number;
}

const MAX_ACTIONS = 2;
const OPEN_TAG = "<mavo-action>";
const BLOCK = /<mavo-action>([\s\S]*?)<\/mavo-action>/gi;
const UNCLOSED = /<mavo-action>[\s\S]*$/i;

function toRequest(inner: string): ActionRequest | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(inner.trim());
  } catch {
    return null;
  }
  if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) return null;
  const { tool, args } = parsed as { tool?: unknown; args?: unknown };
  if (typeof tool !== "string") return null;
  // Anything that is not an object is handed on as given, so validation
  // reports it rather than it being silently replaced.
  return { tool, args: (args === undefined ? {} : args) as Record<string, unknown> };
}

export function extractActions(reply: string): ExtractedActions {
  const actions: ActionRequest[] = [];
  let malformed = 0;
  let text = reply.replace(BLOCK, (_block, inner: string) => {
    const request = toRequest(inner);
    if (request) actions.push(request);
    else malformed += 1;
    return "";
  });
  text = text.replace(UNCLOSED, "");
  for (let n = Math.min(12, text.length); n >= 2; n--) {
    if (OPEN_TAG.startsWith(text.slice(-n).toLowerCase())) {
      text = text.slice(0, -n);
      break;
    }
  }
  return { visible: text.trimEnd(), actions: actions.slice(0, MAX_ACTIONS), malformed };
}
