import { describe, expect, it } from "vitest";
import { BODY_REPLIES, detectBodyCommand, isStopPhrase, pickBodyReply } from "./body-commands";

describe("detectBodyCommand", () => {
  it.each([
    ["Mavo, sit down please", "sit"],
    ["Can you dance?", "dance"],
    ["please wave", "wave"],
    ["wave at me", "wave"],
    ["could you please wave", "wave"],
    ["turn off the lights", "turn"],
    ["stand up and dance", "stand"],
    ["okay mavo jump!", "jump"],
    ["hey mavo: stretch", "stretch"],
    ["take a seat", "sit"],
    ["wakey wakey", "wake"],
    ["go to bed", "sleep"],
    ["show me your moves", "dance"],
    ["twirl", "turn"],
    ["I want to sleep", null],
    ["did you sleep well", null],
    ["my turn", null],
    ["can you tell me if they dance", null],
    ["the waves at the beach are big", null],
    ["please, if you can, stand up and then sit down", null],
    ["what is the weather", null],
    ["remind me in 10 minutes to stretch", null],
    ["remind me to sleep at 11", null],
    ["Mavo, set a reminder to dance", null],
    ["add a task to stretch", null],
    ["mark stretch as done", null],
    ["   ", null],
    ["how to sleep better", null],
    ["what is the best way to stretch?", null],
    ["is it bad to sit all day?", null],
    ["why do cats sleep so much?", null],
    ["should you stretch before running?", null],
    ["does dancing burn calories?", null],
    ["tips on how to stand up straight", null],
    ["would you wave at me?", "wave"],
    ["could you sit down please", "sit"],
    ["do a little dance", "dance"],
  ])("%s -> %s", (text, command) => {
    expect(detectBodyCommand(text)).toBe(command);
  });
});

describe("STOP_WORDS", () => {
  it.each([
    ["Shh!!", true],
    ["STOP.", true],
    ["enough", true],
    ["  be quiet.  ", true],
    ["Shhhh", true],
    ["stop talking!", true],
    ["sh", false],
    ["stop now", false],
    ["please stop", false],
    ["stop it now", false],
  ])("%s -> %s", (text, stop) => {
    expect(isStopPhrase(text)).toBe(stop);
  });
});

it("picks either canned reply", () => {
  expect(pickBodyReply("jump", 0.1)).toBe(BODY_REPLIES.jump[0]);
  expect(pickBodyReply("jump", 0.9)).toBe(BODY_REPLIES.jump[1]);
});
