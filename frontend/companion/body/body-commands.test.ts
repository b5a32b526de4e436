import { describe, expect, it } from "vitest";
import { EVERYDAY_MESSAGES } from "../../core/testing";
import { BODY_REPLIES, detectBodyCommand, isStopPhrase, pickBodyReply } from "./body-commands";

describe("detectBodyCommand", () => {
  it.each([
    ["Mavo, sit down please", "sit"],
    ["Can you dance?", "dance"],
    ["please wave", "wave"],
    ["wave at me", "wave"],
    ["could you please wave", "wave"],
    ["stand up and dance", "stand"],
    ["okay mavo jump!", "jump"],
    ["hey mavo: stretch", "stretch"],
    ["take a seat", "sit"],
    ["wakey wakey", "wake"],
    ["go to bed", "sleep"],
    ["show me your moves", "dance"],
    ["twirl", "turn"],
    ["would you wave at me?", "wave"],
    ["could you sit down please", "sit"],
    ["do a little dance", "dance"],
  ])("an order: %s -> %s", (text, command) => {
    expect(detectBodyCommand(text)).toBe(command);
  });

  // Invitations and requests name the move as what she is to do now.
  it.each([
    ["how about a dance?", "dance"],
    ["why don't you sit down?", "sit"],
    ["what about a jump?", "jump"],
    ["do you dance?", "dance"],
    ["Hi Mavo! Could you spin around for me?", "turn"],
    ["let's dance!", "dance"],
    ["Let’s stretch!", "stretch"],
    ["lets take a nap", "sleep"],
    ["time for a nap", "sleep"],
    ["time for bed, mavo", "sleep"],
    ["how about sitting down for a bit?", "sit"],
    ["what about a little twirl", "turn"],
    ["why not jump?", "jump"],
    ["give us a wave", "wave"],
    ["give me a spin", "turn"],
    ["would you like to dance with me?", "dance"],
    ["do you want to stretch?", "stretch"],
    ["wanna dance?", "dance"],
    ["i want you to jump", "jump"],
    ["I'd like you to stand up, please", "stand"],
    ["show me how you dance", "dance"],
    ["do you know how to twirl?", "turn"],
    ["will you turn around?", "turn"],
    ["come on, get up!", "stand"],
    ["good morning, rise and shine!", "wake"],
    ["wake up, mavo", "wake"],
    ["sit. then wave at us", "sit"],
    ["jump up and down!", "jump"],
    ["WAVE HELLO", "wave"],
    ["go back to sleep", "sleep"],
    ["can you please do one more dance for us?", "dance"],
    ["would you mind sitting down?", "sit"],
    ["start dancing", "dance"],
    ["hop around a bit", "jump"],
  ])("an invitation: %s -> %s", (text, command) => {
    expect(detectBodyCommand(text)).toBe(command);
  });

  it.each([
    ["Luna, dance!", "Luna", "dance"],
    ["hey luna can you sit down", "Luna", "sit"],
    ["stretch for me, Luna Belle", "Luna Belle", "stretch"],
    ["Luna, dance!", "Mavo", null],
  ])("%s with her name %s -> %s", (text, name, command) => {
    expect(detectBodyCommand(text, name)).toBe(command);
  });

  // A negated or stopping form never starts the move.
  it.each([
    "don't go to sleep",
    "do not sit down",
    "please stop dancing",
    "never dance again",
    "no more jumping, please",
    "quit spinning",
    "stop jumping and sit",
    "let's not dance",
    "Mavo, don't you dare fall asleep",
    "please don't wave at me",
    "can you not twirl",
    "why don't you ever dance?",
    "dance? no, don't",
    "dont stretch",
  ])("not an order: %s", (text) => {
    expect(detectBodyCommand(text)).toBeNull();
  });

  // A move word that is another verb's object, part of advice, or a figure of speech.
  it.each([
    "turn off the lights",
    "spin the wheel for me",
    "that's a bit of a stretch",
    "tips to sleep better",
    "what is the best way to stretch?",
    "how to sleep better",
    "tips on how to stand up straight",
    "turn the music down please",
    "could you turn the volume up",
    "can you stand the heat?",
    "sleep on it",
    "jump to conclusions",
    "teach me to dance",
    "help me stretch",
    "wave goodbye to summer",
    "stand by",
    "sit-ups or push-ups?",
    "dance like nobody's watching",
    "it's my turn",
    "my turn",
    "take a turn",
    "I want to sleep",
    "I can't sleep",
    "did you sleep well",
    "do you sleep?",
    "good night, sleep well",
    "they danced all night",
    "the dog won't sit",
    "can you tell me if they dance",
    "the waves at the beach are big",
    "please, if you can, stand up and then sit down",
    "what is the weather",
    "is it bad to sit all day?",
    "why do cats sleep so much?",
    "should you stretch before running?",
    "does dancing burn calories?",
    "stretch goals for this quarter",
    "a stretch of road",
    "sleep is important",
    "that was fun. dance again!",
    "remind me in 10 minutes to stretch",
    "remind me to sleep at 11",
    "Mavo, set a reminder to dance",
    "add a task to stretch",
    "mark stretch as done",
    "   ",
  ])("not an order: %s", (text) => {
    expect(detectBodyCommand(text)).toBeNull();
  });
});

it.each(EVERYDAY_MESSAGES)("an everyday message is no order: %s", (text) => {
  expect(detectBodyCommand(text)).toBeNull();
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
