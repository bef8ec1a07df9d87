import { describe, expect, it, vi } from 'vitest';
import { Pseudonymizer } from './pseudonyms';
import { privacyFor } from './conversation';
import {
  AUTH_FAILURE_TEXT,
  MAX_TOOL_ROUNDS,
  TOO_MANY_ROUNDS_TEXT,
  UNREADABLE_ARGUMENTS_TEXT,
  runToolLoop,
  type CompletionRequest,
  type ToolLoopDeps,
  type TurnCallbacks,
} from './toolLoop';

// A scripted completion endpoint: each request gets the next answer of the script.
type Answer =
  { status?: number; body: unknown } | ((request: CompletionRequest) => { status?: number; body: unknown });

const toolCall = (id: string, name: string, args: unknown) => ({
  status: 200,
  body: {
    choices: [
      {
        finish_reason: 'tool_calls',
        message: {
          role: 'assistant',
          content: null,
          tool_calls: [{ id, function: { name, arguments: args } }],
        },
      },
    ],
  },
});
const final = (content: string | null) => ({
  status: 200,
  body: { choices: [{ finish_reason: 'stop', message: { role: 'assistant', content } }] },
});

function setup(script: Answer[], overrides: Partial<ToolLoopDeps> = {}) {
  const requests: CompletionRequest[] = [];
  const events: string[] = [];
  const executed: { name: string; args: Record<string, unknown> }[] = [];
  const deps: ToolLoopDeps = {
    systemPrompt: () => 'SYSTEM',
    toolDefinitions: async () => [{ type: 'function', function: { name: 'get_grades' } }],
    toolStatus: async (name) => `statut ${name}`,
    executeTool: async (name, args) => {
      executed.push({ name, args });
      return JSON.stringify({ tool: name });
    },
    complete: async (request) => {
      // The list grows during the turn: keep what was sent at the time.
      requests.push(JSON.parse(JSON.stringify(request)));
      const step = script[Math.min(requests.length - 1, script.length - 1)];
      const { status = 200, body } = typeof step === 'function' ? step(request) : step;
      return new Response(typeof body === 'string' ? body : JSON.stringify(body), { status });
    },
    pause: async () => undefined,
    ...overrides,
  };
  let settle: () => void = () => undefined;
  const finished = new Promise<void>((resolve) => (settle = resolve));
  const callbacks: TurnCallbacks = {
    onStatus: (t) => events.push(`status:${t}`),
    onToken: (t) => events.push(`token:${t}`),
    onDone: () => {
      events.push('done');
      settle();
    },
    onError: (m) => {
      events.push(`error:${m}`);
      settle();
    },
  };
  return { deps, callbacks, requests, events, executed, finished };
}

describe('runToolLoop', () => {
  it('runs two calls of one answer in order, sends both results back, then plays the answer out', async () => {
    const twoCalls = {
      status: 200,
      body: {
        choices: [
          {
            finish_reason: 'tool_calls',
            message: {
              role: 'assistant',
              content: null,
              tool_calls: [
                { id: 'a', function: { name: 'get_classes', arguments: '{"period":"Trimestre 1"}' } },
                // Already decoded: used as it is.
                { id: 'b', function: { name: 'get_grades', arguments: { class: '4A' } } },
              ],
            },
          },
        ],
      },
    };
    const t = setup([twoCalls, final('Moyenne  de 12.')]);
    runToolLoop('Quelle est la moyenne ?', [{ role: 'user', content: 'avant' }], t.callbacks, t.deps);
    await t.finished;
    expect(t.executed).toEqual([
      { name: 'get_classes', args: { period: 'Trimestre 1' } },
      { name: 'get_grades', args: { class: '4A' } },
    ]);
    expect(t.events).toEqual([
      'status:Réflexion en cours...',
      'status:statut get_classes',
      'status:statut get_grades',
      'status:',
      'token:Moyenne',
      'token:  ',
      'token:de',
      'token: ',
      'token:12.',
      'done',
    ]);
    const [first, second] = t.requests;
    expect(first.tool_choice).toBe('auto');
    expect(first.messages).toEqual([
      { role: 'system', content: 'SYSTEM' },
      { role: 'user', content: 'avant' },
      { role: 'user', content: 'Quelle est la moyenne ?' },
    ]);
    expect(second.messages.slice(3)).toEqual([
      twoCalls.body.choices[0].message,
      { role: 'tool', name: 'get_classes', content: '{"tool":"get_classes"}', tool_call_id: 'a' },
      { role: 'tool', name: 'get_grades', content: '{"tool":"get_grades"}', tool_call_id: 'b' },
    ]);
  });

  it('stops after ten completion requests that all asked for tools', async () => {
    const t = setup([toolCall('x', 'get_classes', '{}')]);
    runToolLoop('?', [], t.callbacks, t.deps);
    await t.finished;
    expect(t.requests).toHaveLength(MAX_TOOL_ROUNDS);
    expect(t.executed).toHaveLength(MAX_TOOL_ROUNDS);
    expect(t.events.at(-1)).toBe(`error:${TOO_MANY_ROUNDS_TEXT}`);
  });

  it.each<[string, Answer, string]>([
    ['a 401', { status: 401, body: { error: 'refusé' } }, AUTH_FAILURE_TEXT],
    [
      'an error with its text',
      { status: 500, body: { error: 'Modèle indisponible' } },
      'Modèle indisponible',
    ],
    ['an error without JSON', { status: 502, body: '<html>Bad gateway</html>' }, 'Erreur 502'],
    ['an answer without choices', { status: 200, body: { choices: [] } }, 'Réponse invalide du serveur'],
    ['undecodable tool arguments', toolCall('x', 'get_grades', '{class:'), UNREADABLE_ARGUMENTS_TEXT],
    ['tool arguments that are no object', toolCall('x', 'get_grades', '[1]'), UNREADABLE_ARGUMENTS_TEXT],
  ])('reports %s', async (_what, answer, message) => {
    const t = setup([answer]);
    runToolLoop('?', [], t.callbacks, t.deps);
    await t.finished;
    expect(t.events.at(-1)).toBe(`error:${message}`);
  });

  it('reports "Erreur de connexion" for a failure without a message, and keeps only user and assistant history', async () => {
    const t = setup([final('x')], {
      complete: async (request) => {
        t.requests.push(JSON.parse(JSON.stringify(request)));
        throw new TypeError('');
      },
    });
    runToolLoop(
      '?',
      [{ role: 'user', content: 'q' }, { role: 'system', content: 'injecté' } as never],
      t.callbacks,
      t.deps,
    );
    await t.finished;
    expect(t.events.at(-1)).toBe('error:Erreur de connexion');
    expect(t.requests[0].messages.map((m) => m.role)).toEqual(['system', 'user', 'user']);
  });

  it('a final answer without content ends the turn with no piece', async () => {
    const t = setup([final(null)]);
    runToolLoop('?', [], t.callbacks, t.deps);
    await t.finished;
    expect(t.events).toEqual(['status:Réflexion en cours...', 'status:', 'done']);
  });

  it('stopping during the play-out reports nothing more', async () => {
    let controller: AbortController | null = null;
    let pauses = 0;
    const t = setup([final('un deux trois quatre')], {
      pause: async () => {
        pauses += 1;
        if (pauses === 2) controller?.abort();
      },
    });
    controller = runToolLoop('?', [], t.callbacks, t.deps);
    await vi.waitFor(() => expect(pauses).toBe(2));
    await new Promise((r) => setTimeout(r, 10));
    expect(t.events.filter((e) => e.startsWith('token:'))).toEqual(['token:un', 'token: ']);
    expect(t.events).not.toContain('done');
  });

  it('a stop while a tool runs sends nothing more to the model', async () => {
    let controller: AbortController | null = null;
    const t = setup([toolCall('x', 'get_classes', '{}'), final('fin')], {
      executeTool: async () => {
        controller?.abort();
        return '{}';
      },
    });
    controller = runToolLoop('?', [], t.callbacks, t.deps);
    await new Promise((r) => setTimeout(r, 20));
    expect(t.requests).toHaveLength(1);
    expect(t.events).toEqual(['status:Réflexion en cours...', 'status:statut get_classes']);
  });

  it('with names protected, nothing sent names a student, and the answer shown names them again', async () => {
    const names = new Pseudonymizer();
    const privacy = {
      ...privacyFor(names),
      prepare: async () => void names.addPerson('DURAND Léa', 'student'),
    };
    const t = setup(
      [
        toolCall('x', 'get_bulletin', { student: 'Élève 1' }),
        (request) => {
          const result = request.messages.at(-1)?.content ?? '';
          return final(`D'après le bulletin : ${JSON.parse(result).student}, moyenne 14.`);
        },
      ],
      {
        privacy,
        executeTool: async (name, args) => {
          t.executed.push({ name, args });
          return JSON.stringify({
            student: 'DURAND Léa',
            teachers: [{ name: 'M. ROCHE Hélène' }],
            appreciation: 'Léa progresse ; voir Mme GAUTIER Sylvie.',
          });
        },
      },
    );
    runToolLoop(
      'Comment va Léa ?',
      [{ role: 'assistant', content: 'DURAND Léa a 12.' }],
      t.callbacks,
      t.deps,
    );
    await t.finished;
    expect(t.executed).toEqual([{ name: 'get_bulletin', args: { student: 'DURAND Léa' } }]);
    const sent = JSON.stringify(t.requests);
    for (const secret of ['Léa', 'DURAND', 'ROCHE', 'Hélène', 'GAUTIER', 'Sylvie'])
      expect(sent).not.toContain(secret);
    expect(sent).toContain('Comment va Élève 1 ?');
    const shown = t.events
      .filter((e) => e.startsWith('token:'))
      .map((e) => e.slice(6))
      .join('');
    expect(shown).toBe("D'après le bulletin : DURAND Léa, moyenne 14.");
  });
});
