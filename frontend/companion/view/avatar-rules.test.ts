import { describe, expect, it } from "vitest";
import { INITIAL_CHAT_STATE } from "../../core";
import { baseState, wantsExplanation, type BaseInputs } from "./avatar-rules";

const calm: BaseInputs = {
  chat: { busy: false, speaking: false, mood: "idle" },
  explaining: false,
  asleep: false,
  roamState: "home",
  body: { seated: false, move: null },
  handsFree: null,
  pushToTalk: null,
};
const hands = {
  enabled: true,
  wakeOnly: false,
  conversing: false,
  transcribing: false,
  hearing: false,
  heard: "",
  error: "",
  device: null,
};

describe("base state", () => {
  it.each<[string, Partial<BaseInputs>, string]>([
    ["nothing going on", {}, "idle"],
    ["asleep beats everything", { asleep: true, roamState: "walking", chat: { busy: true, speaking: true, mood: "x" } }, "sleeping"],
    ["the roamer lying down", { roamState: "sleeping" }, "sleeping"],
    ["walking beats sitting", { roamState: "walking", body: { seated: true, move: null } }, "walking"],
    ["waking walks", { roamState: "waking" }, "walking"],
    ["seated beats speaking", { body: { seated: true, move: null }, chat: { busy: false, speaking: true, mood: "talking" } }, "sitting"],
    ["speaking", { chat: { busy: true, speaking: true, mood: "talking" } }, "speaking"],
    ["speaking an explanation", { explaining: true, chat: { busy: false, speaking: true, mood: "talking" } }, "explaining"],
    ["busy", { chat: { busy: true, speaking: false, mood: "thinking" } }, "thinking"],
    ["hands-free hears", { handsFree: { ...hands, hearing: true } }, "listening"],
    ["hearing in wake-only mode is not listening", { handsFree: { ...hands, hearing: true, wakeOnly: true } }, "idle"],
    ["in a conversation", { handsFree: { ...hands, conversing: true } }, "listening"],
    ["push-to-talk records", { pushToTalk: { recording: true, level: 0.2, transcribing: false } }, "listening"],
    ["the listening mood", { chat: { busy: false, speaking: false, mood: "listening" } }, "listening"],
  ])("%s", (_name, patch, expected) => {
    expect(baseState({ ...calm, ...patch })).toBe(expected);
  });
});

it.each([
  ["Can you explain closures?", true],
  ["why not", true],
  ["What is rust", true],
  ["whyever", false],
  ["hello there", false],
])("explanation wanted for %s: %s", (text, expected) => {
  const state = { ...INITIAL_CHAT_STATE, messages: [{ role: "user" as const, content: text }, { role: "assistant" as const, content: "why" }] };
  expect(wantsExplanation(state)).toBe(expected);
});
