// A small W3C WebDriver client over Node's fetch, enough to drive the program
// through WebKitWebDriver.

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

export class WebDriverError extends Error {
  constructor(status, error, message) {
    super(`${error}: ${message}`);
    this.status = status;
    this.error = error;
  }
}

// Longer than any script or page-load timeout given to the driver, so a
// stuck driver fails the test instead of stalling the run.
const REQUEST_TIMEOUT_MS = 180_000;

async function request(
  base,
  method,
  path,
  body,
  timeoutMs = REQUEST_TIMEOUT_MS,
) {
  const res = await fetch(base + path, {
    method,
    signal: AbortSignal.timeout(timeoutMs),
    headers:
      body === undefined
        ? {}
        : { "content-type": "application/json; charset=utf-8" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    throw new WebDriverError(
      res.status,
      "invalid response",
      text.slice(0, 200),
    );
  }
  if (!res.ok || (json.value && json.value.error)) {
    const v = json.value ?? {};
    throw new WebDriverError(
      res.status,
      v.error ?? "unknown error",
      v.message ?? text.slice(0, 200),
    );
  }
  return json.value;
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  static async create(base, capabilities) {
    const value = await request(base, "POST", "/session", {
      capabilities: { alwaysMatch: capabilities },
    });
    return new Session(base, value.sessionId);
  }

  cmd(method, path, body, timeoutMs) {
    return request(
      this.base,
      method,
      `/session/${this.id}${path}`,
      body,
      timeoutMs,
    );
  }

  setTimeouts({ script, pageLoad, implicit }) {
    return this.cmd("POST", "/timeouts", { script, pageLoad, implicit });
  }
  navigate(url) {
    return this.cmd("POST", "/url", { url });
  }
  currentUrl() {
    return this.cmd("GET", "/url");
  }
  title() {
    return this.cmd("GET", "/title");
  }
  async find(css) {
    const v = await this.cmd("POST", "/element", {
      using: "css selector",
      value: css,
    });
    return v[ELEMENT];
  }
  async findAll(css) {
    const v = await this.cmd("POST", "/elements", {
      using: "css selector",
      value: css,
    });
    return v.map((e) => e[ELEMENT]);
  }
  click(element) {
    return this.cmd("POST", `/element/${element}/click`, {});
  }
  sendKeys(element, text) {
    return this.cmd("POST", `/element/${element}/value`, { text });
  }
  text(element) {
    return this.cmd("GET", `/element/${element}/text`);
  }
  attribute(element, name) {
    return this.cmd(
      "GET",
      `/element/${element}/attribute/${encodeURIComponent(name)}`,
    );
  }
  // One key pressed and released (WebDriver key codes, e.g. '\uE004' for Tab),
  // held for `holdMs` first when given (a press-and-hold control).
  pressKey(key, holdMs = 0) {
    return this.cmd("POST", "/actions", {
      actions: [
        {
          type: "key",
          id: "keyboard",
          actions: [
            { type: "keyDown", value: key },
            ...(holdMs ? [{ type: "pause", duration: holdMs }] : []),
            { type: "keyUp", value: key },
          ],
        },
      ],
    });
  }
  // `script` is a function body; `arguments` holds `args`.
  execute(script, args = []) {
    return this.cmd("POST", "/execute/sync", { script, args });
  }
  // The last argument is the callback that ends the script.
  executeAsync(script, args = []) {
    return this.cmd("POST", "/execute/async", { script, args });
  }
  // A screenshot is a diagnostic; the engine now and then never answers one,
  // so it gets a short timeout of its own.
  async screenshot(timeoutMs = 20_000) {
    return Buffer.from(
      await this.cmd("GET", "/screenshot", undefined, timeoutMs),
      "base64",
    );
  }
  async delete(timeoutMs = 30_000) {
    await request(
      this.base,
      "DELETE",
      `/session/${this.id}`,
      undefined,
      timeoutMs,
    );
  }
}
