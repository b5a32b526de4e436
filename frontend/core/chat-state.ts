export interface MessageSource {
  n: number;
  title: string;
  url: string;
  domain: string;
  publishedAt: string | null;
  retrievedAt: number;
  cited: boolean;
  snippetOnly: boolean;
}

export interface ChatMessage {
  role: "user" | "assistant";
  content: string;
  hadImage?: boolean;
  sources?: MessageSource[];
  searchQuery?: string;
}

export interface ConfirmRequest {
  id: number;
  tool: string;
  summary: string;
}

export interface ReminderNotice {
  id: number;
  text: string;
  recurring: boolean;
}

/** The companion's chat snapshot, mirrored to the panel as a whole on every change. */
export interface ChatState {
  busy: boolean;
  conversationId: number | null;
  messages: ChatMessage[];
  streaming: string;
  error: { message: string; code: string } | null;
  confirm: ConfirmRequest | null;
  mood: string;
  speaking: boolean;
  caption: string;
  translatedCaption: string;
  notice: string;
  reminder: ReminderNotice | null;
  activity: string | null;
  /** The stored messages have been read (or could not be): until then an empty list means "not yet", not "none". */
  historyRead: boolean;
}

export const INITIAL_CHAT_STATE: ChatState = Object.freeze({
  busy: false,
  conversationId: null,
  messages: [],
  streaming: "",
  error: null,
  confirm: null,
  mood: "idle",
  speaking: false,
  caption: "",
  translatedCaption: "",
  notice: "",
  reminder: null,
  activity: null,
  historyRead: false,
}) as ChatState;
