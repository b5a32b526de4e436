// The Ollama setup's state and work: connection checks (polled while Ollama is
// away), starting it, downloads with cancellation, removal, a test and unloading.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  benchmarkModel,
  ensureOllamaRunning,
  isLocalOllamaAddress,
  OLLAMA_DEFAULT_URL,
  OLLAMA_START_WAIT_MS,
  OllamaProvider,
  toProviderError,
  useAsync,
  useHost,
  useSettings,
  type ConnectionStatus,
  type ModelInfo,
  type OllamaStartState,
  type RunningModel,
} from "../../../../core";
import { recordConnection, recordModels } from "../../../connection-record";
import { useConfirm } from "../../../shell/confirm";
import { failureText } from "../common/errors";
import { aiPageFailure } from "./page-failures";
import {
  downloadQuestion,
  machineMemory,
  modelToSelect,
  PAUSED_DOWNLOAD,
  recommendedModel,
  startedButSilent,
  testOutcome,
  type TestState,
} from "./ollama-rules";

export const POLL_MS = 4000;

/** Where a download was asked for: its progress and outcome are shown there. */
export type DownloadOrigin = "models" | "catalog" | "custom";

export interface DownloadState {
  model: string;
  from: DownloadOrigin;
  status: string;
  fraction?: number;
  completed?: number;
  total?: number;
  error?: string;
}

export type StartState = "starting" | OllamaStartState | null;

export function useOllamaSetup() {
  const host = useHost();
  const [settings, update] = useSettings();
  const confirm = useConfirm();
  const baseUrl = settings.ai.providers.ollama.baseUrl || OLLAMA_DEFAULT_URL;
  const facts = useAsync(() => host.system.info(), [host]);
  const memory = machineMemory(facts.data);
  const recommended = recommendedModel(memory);

  const [status, setStatus] = useState<ConnectionStatus | null>(null);
  const [startState, setStartState] = useState<StartState>(null);
  // Why the last start did not bring Ollama up, when it did not.
  const [startFailure, setStartFailure] = useState<string | null>(null);
  const [models, setModels] = useState<ModelInfo[]>([]);
  const [running, setRunning] = useState<RunningModel[]>([]);
  const [download, setDownload] = useState<DownloadState | null>(null);
  // Whether an Ollama program is on this computer, from the last look after a failed
  // check; null when not known (a remote address, or the host could not tell).
  const [installed, setInstalled] = useState<boolean | null>(null);
  const [removeError, setRemoveError] = useState<{ model: string; text: string } | null>(null);
  const [unloadError, setUnloadError] = useState<string | null>(null);
  const [test, setTest] = useState<TestState>({ state: "idle", text: "" });

  // Results of an older address or of an unmounted view are dropped.
  const epoch = useRef(0);
  const mounted = useRef(true);
  const lastOk = useRef(false);
  const token = useRef<AbortController | null>(null);
  const recommendedTag = useRef(recommended.tag);
  recommendedTag.current = recommended.tag;

  const provider = useCallback(() => {
    const url = host.settings.get().ai.providers.ollama.baseUrl || OLLAMA_DEFAULT_URL;
    return new OllamaProvider(host.transport, url);
  }, [host]);

  const loadRunning = useCallback(async () => {
    const at = epoch.current;
    const list = await provider()
      .listRunning()
      .catch(() => [] as RunningModel[]);
    if (at === epoch.current) setRunning(list);
  }, [provider]);

  const refresh = useCallback(async (): Promise<boolean> => {
    const at = epoch.current;
    const current = () => at === epoch.current;
    const ollama = provider();
    try {
      const checked = await ollama.checkConnection();
      // Asked afresh each time: Ollama may have been installed since the last look.
      const there =
        checked.ok || !isLocalOllamaAddress(ollama.baseUrl) ? null : await host.system.hasOllama().catch(() => null);
      if (!current()) return false;
      setStatus(checked);
      setInstalled(checked.ok ? true : there);
      recordConnection(host, "ollama", checked.ok);
      lastOk.current = checked.ok;
      if (!checked.ok) {
        setModels([]);
        setRunning([]);
        return false;
      }
      const list = await ollama.listModels();
      const loaded = await ollama.listRunning();
      if (!current()) return true;
      recordModels(host, "ollama", list);
      setModels(list);
      setRunning(loaded);
      const pick = modelToSelect(list, host.settings.get().ai.providers.ollama.model, recommendedTag.current);
      if (pick !== null) await update((s) => void (s.ai.providers.ollama.model = pick));
      return true;
    } catch (error) {
      if (current()) {
        setStatus({ ok: false, detail: failureText(error) });
        lastOk.current = false;
      }
      return false;
    }
  }, [host, provider, update]);

  const start = useCallback(async () => {
    const at = epoch.current;
    setStartState("starting");
    setStartFailure(null);
    const url = host.settings.get().ai.providers.ollama.baseUrl || OLLAMA_DEFAULT_URL;
    let refused: string | null = null;
    const result = await ensureOllamaRunning(host, provider(), url, OLLAMA_START_WAIT_MS, (error) => {
      refused = failureText(error);
    }).catch(() => "no_response" as const);
    if (at !== epoch.current) return;
    setStartState(result);
    if (result === "no_response") setStartFailure(refused ?? startedButSilent(OLLAMA_START_WAIT_MS));
    await refresh();
  }, [host, provider, refresh]);

  useEffect(() => {
    mounted.current = true;
    lastOk.current = false;
    void refresh().then((ok) => {
      if (!ok && mounted.current) void start();
    });
    const timer = setInterval(() => {
      if (!lastOk.current) void refresh();
    }, POLL_MS);
    return () => {
      epoch.current += 1;
      mounted.current = false;
      clearInterval(timer);
    };
  }, [baseUrl, refresh, start]);

  const select = useCallback(
    (model: string) => update((s) => void (s.ai.providers.ollama.model = model)),
    [update],
  );

  const startDownload = useCallback(
    async (tag: string, sizeGB?: number, memoryGB?: number, from: DownloadOrigin = "catalog") => {
      const question = downloadQuestion(tag, sizeGB, memoryGB);
      if (!(await confirm({ ...question, confirmLabel: "Download" }))) return;
      const cancel = new AbortController();
      token.current = cancel;
      const show = (next: DownloadState | null) => {
        if (mounted.current) setDownload(next);
      };
      show({ model: tag, from, status: "Starting…" });
      try {
        for await (const line of provider().pull(tag, cancel.signal)) {
          show({ model: tag, from, status: line.status ?? "", fraction: line.fraction, completed: line.completed, total: line.total });
        }
        show(null);
        await refresh();
        await select(tag);
      } catch (error) {
        const text = toProviderError("ollama", error).code === "cancelled" ? PAUSED_DOWNLOAD : aiPageFailure(error);
        show({ model: tag, from, status: "failed", error: text });
      } finally {
        if (token.current === cancel) token.current = null;
      }
    },
    [confirm, provider, refresh, select],
  );

  const cancelDownload = useCallback(() => token.current?.abort(), []);
  const dismissDownload = useCallback(() => setDownload(null), []);

  const remove = useCallback(
    async (tag: string) => {
      const yes = await confirm({
        title: `Remove ${tag}?`,
        body: "This deletes the model files from Ollama. You can download it again later.",
        confirmLabel: "Remove",
        danger: true,
      });
      if (!yes) return;
      setRemoveError(null);
      try {
        await provider().deleteModel(tag);
        if (host.settings.get().ai.providers.ollama.model === tag) await select("");
      } catch (error) {
        // Told on the model's row; the refresh below says whether Ollama itself is gone.
        if (mounted.current) setRemoveError({ model: tag, text: failureText(error) });
      }
      await refresh();
    },
    [confirm, host, provider, refresh, select],
  );

  const runTest = useCallback(async () => {
    const latest = host.settings.get();
    const model = latest.ai.providers.ollama.model;
    if (!model) return;
    setTest({ state: "running", text: "Loading the model and asking for a reply…" });
    let outcome: TestState;
    try {
      outcome = testOutcome(await benchmarkModel(provider(), model, latest));
    } catch (error) {
      outcome = { state: "err", text: aiPageFailure(error) };
    }
    if (mounted.current) setTest(outcome);
    await loadRunning();
  }, [host, loadRunning, provider]);

  const unloadAll = useCallback(async () => {
    const ollama = provider();
    setUnloadError(null);
    const failed: string[] = [];
    for (const model of running) {
      try {
        await ollama.unload(model.name);
      } catch (error) {
        failed.push(`Couldn't unload ${model.name}: ${failureText(error)}`);
      }
    }
    // Told beside the button; the list below says what is still loaded.
    if (mounted.current && failed.length > 0) setUnloadError(failed.join(" "));
    await loadRunning();
  }, [loadRunning, provider, running]);

  return {
    settings,
    update,
    facts: facts.data,
    memory,
    recommended,
    status,
    startState,
    startFailure,
    models,
    running,
    download,
    installed,
    removeError,
    unloadError,
    test,
    refresh,
    start,
    select,
    startDownload,
    cancelDownload,
    dismissDownload,
    remove,
    runTest,
    unloadAll,
  };
}

export type OllamaSetupModel = ReturnType<typeof useOllamaSetup>;
