import { useState } from "react";
import { Badge, EVENTS, useChatState, useHost, useSettings } from "../../../core";
import { PLATFORM_TEXTS } from "../../../core/platform-texts";
import type { PageProps } from "../../navigate";
import { DatabaseProblemLine } from "../../shell/repository";
import { chatSettings } from "./chat-settings";
import { Composer } from "./Composer";
import { MessageList } from "./MessageList";
import { useCapture } from "./use-capture";
import { useChipTone } from "./use-chip-tone";

/** The companion's conversation, mirrored; every action goes back as a chat command. */
export function ChatView({ autoCapture = false }: PageProps) {
  const host = useHost();
  const [settings] = useSettings();
  const state = useChatState();
  const [text, setText] = useState("");
  const shots = useCapture(autoCapture);
  const chat = chatSettings(settings);
  const send = (command: Record<string, unknown>) => {
    host.events.emit(EVENTS.command, command).catch((error: unknown) => console.error("Chat command failed", error));
  };
  const submit = () => {
    if (text.trim() === "" || state.busy) return;
    const image = shots.shot ? { mimeType: shots.shot.mimeType, base64: shots.shot.base64 } : null;
    send({ type: "send", text, image });
    setText("");
    shots.discard();
  };
  const tone = useChipTone(state, chat);
  return (
    <div className="chat-view">
      <DatabaseProblemLine />
      <div className="row between chat-header">
        <div className="row wrap">
          <Badge tone={tone}>
            {chat.label} · {chat.model || "no model selected"}
          </Badge>
          {!chat.isLocal ? <span className="hint">Messages go to {chat.label}.</span> : null}
          {chat.weakModel ? (
            <a className="badge warn" href="#ai">
              <span className="dot" />
              This model is too small for conversation — change it
            </a>
          ) : null}
        </div>
        <button type="button" className="btn small" onClick={() => send({ type: "new" })}>
          New chat
        </button>
      </div>
      <MessageList state={state} send={send} />
      {shots.shot ? (
        <div className="card shot-review">
          <div className="row between">
            <h3>Review screenshot before sending</h3>
            <button type="button" className="btn small" onClick={shots.discard}>
              Discard
            </button>
          </div>
          <img
            src={`data:${shots.shot.mimeType};base64,${shots.shot.base64}`}
            alt="Screenshot to be sent with your next message"
          />
          <p className="hint">
            {chat.isLocal
              ? PLATFORM_TEXTS.screenshotToOllama
              : `Will be sent to ${chat.label} with your next message. Make sure the model supports images.`}
          </p>
        </div>
      ) : null}
      {shots.error ? <div className="error-box capture-error">{shots.error}</div> : null}
      <Composer
        text={text}
        onText={setText}
        onSubmit={submit}
        busy={state.busy}
        hasModel={chat.model !== ""}
        showCamera={settings.screen.enabled}
        capturing={shots.capturing}
        onCapture={() => void shots.capture()}
        onStop={() => send({ type: "cancel" })}
      />
    </div>
  );
}
