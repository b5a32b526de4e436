import { useState } from "react";
import { providerInfo, useSettings } from "../../../core";
import { navigate } from "../../navigate";

/**
 * Until the guided setup exists: what a new user has to do before Mavo can
 * chat, the one choice it needs (the local model's name), and the finish.
 */
export function FirstRunPage() {
  const [settings, update] = useSettings();
  const provider = settings.ai.provider;
  const local = provider === "ollama";
  const storedModel = local ? settings.ai.providers.ollama.model : "";
  const [model, setModel] = useState(storedModel);
  const [error, setError] = useState("");
  const finish = () => {
    const name = model.trim();
    if (local && name === "") {
      setError("Type the name of the model you downloaded, for example llama3.2:3b.");
      return;
    }
    setError("");
    update((s) => {
      if (local) s.ai.providers.ollama.model = name;
      s.onboardingComplete = true;
    }).then(
      () => navigate("chat"),
      (failure: unknown) => setError(`Setup couldn't be saved: ${failure instanceof Error ? failure.message : String(failure)}`),
    );
  };
  return (
    <div className="onboarding-body first-run">
      <div className="hero">
        <img className="hero-mavo" src="/mavo-poster.webp" alt="" />
        <div>
          <h1>Welcome to Mavo</h1>
          <p className="lead">
            {settings.personality.name} answers with a language model that runs on this computer through Ollama. Three
            steps and she's ready:
          </p>
        </div>
      </div>
      {local ? (
        <ol className="setup-steps">
          <li>
            <strong>Install Ollama and start it.</strong>
            <div className="hint">Mavo talks to it at {settings.ai.providers.ollama.baseUrl || "127.0.0.1:11434"}.</div>
          </li>
          <li>
            <strong>Download a chat model</strong> in a terminal:
            <div>
              <code className="command">ollama pull llama3.2:3b</code>
            </div>
            <div className="hint">Any chat model works; models under 3B parameters are too small for a real conversation.</div>
          </li>
          <li>
            <label htmlFor="first-run-model">
              <strong>Tell Mavo which model to use,</strong> then finish setup.
            </label>
            <input
              id="first-run-model"
              className="input model-input"
              spellCheck={false}
              placeholder="llama3.2:3b"
              value={model}
              onChange={(event) => setModel(event.target.value)}
            />
          </li>
        </ol>
      ) : (
        <p className="lead">
          Mavo is set to use {providerInfo(provider)?.label ?? provider}
          {settings.ai.providers[provider as "openai"]?.model ? ` (${settings.ai.providers[provider as "openai"].model})` : ""}.
          Its key must already be stored; finish setup to start chatting.
        </p>
      )}
      {error ? <div className="error-box">{error}</div> : null}
      <div className="onboarding-footer">
        <span className="hint">You can open this page again from “Setup guide” in the sidebar.</span>
        <button type="button" className="btn primary" onClick={finish}>
          Finish setup
        </button>
      </div>
    </div>
  );
}
