import {
  createProvider,
  errorText,
  extractFacts,
  learningModel,
  logDiagnostic,
  mightContainFact,
  runAction,
  storeLearnedFacts,
  type ActionResult,
  type DataKey,
  type HostApi,
  type MavoRepository,
  type Settings,
} from "../../core";
import type { EmotionEngine } from "../emotion";
import { awarenessCaveat, toSecondPerson } from "./action-replies";

export const NO_DATABASE = "Mavo's database is unavailable, so nothing was saved.";

export interface ActionDeps {
  host: HostApi;
  repo: MavoRepository | null;
  emotion: EmotionEngine;
  settings(): Settings;
  conversationId(): number | null;
  confirm(tool: string, summary: string): Promise<boolean>;
  emitData(key: DataKey): void;
  notify(text: string): void;
}

/** Runs one action of a reply, announces it and says how it went. */
export async function performAction(
  deps: ActionDeps,
  tool: string,
  args: Record<string, unknown>,
  forceConfirm: boolean,
): Promise<ActionResult> {
  const repo = deps.repo;
  if (!repo) {
    const result: ActionResult = { status: "failed", tool, summary: tool, detail: NO_DATABASE };
    deps.emotion.feel("confused", { confidence: 0.7 });
    deps.notify(`Couldn't do that: ${NO_DATABASE}`);
    return result;
  }
  const settings = deps.settings();
  // The confirmation and the notice are what the user reads of a model's action: both say a reminder can't fire yet.
  const caveat = awarenessCaveat(tool, args, settings.awareness.enabled);
  const withCaveat = (text: string) => (caveat ? `${text}. ${caveat}` : text);
  let result: ActionResult;
  try {
    result = await runAction(
      { tool, args },
      {
        repo,
        host: {
          openUrl: (url) => deps.host.openUrl(url),
          openApp: (path) => deps.host.openApp(path),
          scheduleReminder: () => deps.emitData("reminders"),
        },
        granted: settings.tools.granted,
        approvedApps: settings.tools.approvedApps,
        conversationId: deps.conversationId(),
        forceConfirm,
        confirm: (toolId, summary) => deps.confirm(toolId, withCaveat(summary)),
      },
    );
  } catch (error) {
    // A failing action never fails the turn.
    result = { status: "failed", tool, summary: tool, detail: errorText(error) };
  }
  deps.emitData("actions");
  if (result.status === "executed") {
    if (result.tool === "complete_task") deps.emotion.feel("excited", { confidence: 0.9, intensity: 0.9 });
    else deps.emotion.feel("joy", { confidence: 0.6, intensity: 0.5 });
  } else if (result.status === "failed") {
    deps.emotion.feel("confused", { confidence: 0.7 });
  }
  if (result.tool === "add_task" || result.tool === "complete_task") deps.emitData("tasks");
  if (result.tool === "remember") deps.emitData("memories");
  deps.notify(
    result.status === "executed"
      ? `✓ ${withCaveat(result.summary)}`
      : result.status === "denied"
        ? `Not done: ${result.detail}`
        : `Couldn't do that: ${result.detail}`,
  );
  return result;
}

/** Offers the user's words to fact learning, always through the local model. */
export async function learnFrom(deps: ActionDeps, text: string): Promise<void> {
  const repo = deps.repo;
  const settings = deps.settings();
  const learner = learningModel(settings);
  if (!repo || !learner || !mightContainFact(text)) return;
  const { model } = learner;
  try {
    const provider = createProvider("ollama", deps.host.transport, learner.baseUrl);
    const facts = await extractFacts(provider, model, text, undefined, {
      keepAlive: settings.ai.keepAlive,
      contextSize: settings.ai.contextSize,
    });
    const { saved, updated } = await storeLearnedFacts(repo, facts, deps.conversationId());
    const noted = [...saved, ...updated];
    if (noted.length === 0) return;
    deps.emitData("memories");
    deps.notify(`📝 Noted: ${noted.map((memory) => toSecondPerson(memory.content)).join(" · ")}`);
  } catch (error) {
    logDiagnostic("memory", `learning skipped: ${errorText(error)}`);
  }
}
