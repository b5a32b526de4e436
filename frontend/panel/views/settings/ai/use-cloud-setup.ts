import { useCallback, useEffect, useState } from "react";
import {
  benchmarkModel,
  providerFromSettings,
  providerInfo,
  suggestModel,
  useHost,
  useSettings,
  validateEndpoint,
  type ModelInfo,
} from "../../../../core";
import type { ProviderId } from "../../../../core/settings/settings";
import { PLATFORM_TEXTS } from "../../../../core/platform-texts";
import { useAction, type RunOptions, type StillCurrent } from "../common/use-action";
import { useSecretKey } from "../common/use-secret-key";
import { useSettingDraft } from "../common/use-setting-draft";
import { CLOUD_PROVIDERS, connectedText, initialCloudProvider, providerBaseUrl, providerModel } from "./cloud-rules";
import { asAiPageFailure } from "./page-failures";

// Where an outcome is shown: beside the control that asked for it.
export type MessageAt = "key" | "connection" | "test";

/** The cloud view's state and actions for the provider being set up; the latest settings are read when acting. */
export function useCloudSetup() {
  const host = useHost();
  const [settings, update] = useSettings();
  const [selected, select] = useState(() => initialCloudProvider(host.settings.get()));
  const endpointDraft = useSettingDraft(providerBaseUrl(settings, selected));
  const { text: endpoint, drop: dropEndpoint } = endpointDraft;
  const [models, setModels] = useState<ModelInfo[]>([]);
  const [at, setAt] = useState<MessageAt>("key");
  const secret = useSecretKey(selected, { announce: true });
  const { run, busy, status, reset } = useAction();
  const info = providerInfo(selected) ?? CLOUD_PROVIDERS[0]!;
  const label = info.label;

  useEffect(() => {
    // Whatever still runs for the provider left behind is dropped.
    reset();
    setModels([]);
    dropEndpoint();
  }, [host, selected, reset, dropEndpoint]);

  const setProvider = useCallback(
    (id: string, patch: { model?: string; baseUrl?: string }) =>
      update((s) => {
        const entry = s.ai.providers[id as ProviderId];
        if (!entry) return;
        if (patch.model !== undefined) entry.model = patch.model;
        if (patch.baseUrl !== undefined) entry.baseUrl = patch.baseUrl;
      }),
    [update],
  );

  const place = <T>(where: MessageAt, work: (current: StillCurrent) => Promise<T>, options?: RunOptions<T>) => {
    setAt(where);
    return run(async (current) => {
      try {
        return await work(current);
      } catch (error) {
        throw asAiPageFailure(error);
      }
    }, options);
  };

  /** Checks and stores the endpoint; a refusal throws its reason. */
  const storeEndpoint = async () => {
    if (!info.customEndpoint) return;
    const check = validateEndpoint(endpoint);
    if (!check.ok) throw new Error(check.reason);
    // Not tried unsaved: the client is made from the stored settings.
    const saved = await endpointDraft.settle(setProvider(selected, { baseUrl: endpoint.trim() }), endpoint);
    if (!saved) throw new Error("The endpoint wasn't saved.");
  };

  // Key use only while a key is stored, as the vault says now.
  const client = async () => providerFromSettings(host, host.settings.get(), selected, (await secret.check()) !== null);

  const testConnection = () =>
    place(
      "connection",
      async (current) => {
        await storeEndpoint();
        const list = await (await client()).listModels();
        let picked: string | undefined;
        if (current()) {
          setModels(list);
          if (providerModel(host.settings.get(), selected) === "") {
            picked = suggestModel(selected, list);
            if (picked) await setProvider(selected, { model: picked });
          }
        }
        return connectedText(list, picked, label);
      },
      { pending: "Connecting…", ok: (text) => text },
    );

  const saveKey = async (key: string) => {
    const saved = await place("key", async () => {
      await storeEndpoint();
      await secret.save(key, info.customEndpoint ? endpoint : undefined);
    });
    if (saved) void testConnection();
    return saved;
  };

  const removeKey = () =>
    place("key", async (current) => {
      const question = { title: `Remove your ${label} key?`, body: PLATFORM_TEXTS.keyDeleted, confirmLabel: "Remove", danger: true };
      if ((await secret.remove(question)) && current()) setModels([]);
    });

  const testMessage = () =>
    place(
      "test",
      async () => {
        const latest = host.settings.get();
        const result = await benchmarkModel(await client(), providerModel(latest, selected), latest);
        if (!result.text) throw new Error("Empty reply.");
        return `“${result.text}”`;
      },
      { pending: "Asking for a test reply…", ok: (text) => text },
    );

  return {
    settings,
    update,
    selected,
    select,
    info,
    keyHost: secret.host,
    keyUnknown: secret.unknown,
    recheckKey: secret.recheck,
    endpoint,
    setEndpoint: endpointDraft.edit,
    models,
    busy,
    shown: (where: MessageAt) => (at === where ? status : null),
    setModel: (text: string) => setProvider(selected, { model: text }),
    saveKey,
    removeKey,
    testConnection,
    testMessage,
  };
}
