import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridgeForTests } from '../../shared/bridge';
import { setAppSettingsForTests } from '../../shared/companion';
import { SETTINGS_KEY } from '../../shared/storage';
import { installFakeBridge, type FakeBridge } from '../../shared/testing/fakeBridge';
import { discussion, discussionList } from '../../shared/testing/screenFixtures';
import { installFakeMicrophone } from '../../shared/testing/fakeMicrophone';
import { PSEUDONYMS_KEY } from './assistantSettings';
import { renderOpenPanel, TEST_APP_SETTINGS } from './testSupport';

type Completion = { messages: { role: string; content?: string | null; tool_call_id?: string }[] };

const answer = (content: string) => ({
  choices: [{ finish_reason: 'stop', message: { role: 'assistant', content } }],
});
const call = (name: string, args: object) => ({
  choices: [
    {
      finish_reason: 'tool_calls',
      message: {
        role: 'assistant',
        content: null,
        tool_calls: [{ id: 'c1', function: { name, arguments: JSON.stringify(args) } }],
      },
    },
  ],
});

let fake: FakeBridge;
let requests: Completion[];
let script: ((request: Completion) => object)[];

function renderPanel() {
  return renderOpenPanel({ user: { name: 'Mme Claire Martin', establishment: '' }, logoutAction: vi.fn() });
}

beforeEach(() => {
  requests = [];
  script = [];
  setAppSettingsForTests(TEST_APP_SETTINGS);
  fake = installFakeBridge({
    assistant_tools: () => [{ type: 'function', function: { name: 'get_students' } }],
    assistant_tool_status: () => 'Récupération de la liste des élèves...',
    data_fetch_classes: () => [{ id: 'c1', name: '4A', kind: 1 }],
    data_fetch_students: () => [
      { id: 'e1', name: 'DURAND Léa', kind: 4 },
      { id: 'e2', name: 'MARTIN Léa', kind: 4 },
    ],
  });
  vi.stubGlobal(
    'fetch',
    vi.fn(async (_url: string, init: RequestInit) => {
      const request = JSON.parse(String(init.body)) as Completion;
      requests.push(request);
      const step = script[requests.length - 1] ?? (() => answer('…'));
      return new Response(JSON.stringify(step(request)), { status: 200 });
    }),
  );
});

afterEach(() => {
  vi.unstubAllGlobals();
  setBridgeForTests(null);
  setAppSettingsForTests(null);
});

const sent = () => JSON.stringify(requests);

describe('AssistantPanel, typed', () => {
  it('answers a question with a tool, shows the reply as safe Markdown with the real names, and sends no name', async () => {
    fake.on('assistant_execute_tool', () =>
      JSON.stringify({ class: '4A', students: [{ id: 'e1', name: 'DURAND Léa' }], count: 1 }),
    );
    script = [
      () => call('get_students', { class: '4A' }),
      (request) => {
        const result = JSON.parse(request.messages.at(-1)?.content ?? '{}');
        return answer(
          `| Élève | Classe |\n|---|---|\n| ${result.students[0].name} | 4A |\n\n<img src=x onerror="alert(1)"><script>alert(2)</script>`,
        );
      },
    ];
    const user = userEvent.setup();
    renderPanel();
    const dialog = await screen.findByRole('dialog', { name: 'Assistant chatbot' });
    await user.type(
      within(dialog).getByRole('textbox', { name: 'Votre question' }),
      'Qui est Léa DURAND ?{Enter}',
    );
    const cell = await screen.findByRole('cell', { name: 'DURAND Léa' });
    expect(cell.closest('table')).not.toBeNull();
    expect(document.querySelector('script')).toBeNull();
    expect(document.querySelector('[onerror]')).toBeNull();
    expect(screen.getByText('Qui est Léa DURAND ?')).toBeTruthy();
    expect(sent()).not.toMatch(/Léa|DURAND|MARTIN|Claire/);
    expect(sent()).toContain('Qui est Élève 1 ?');
    expect(fake.callsOf('assistant_execute_tool')).toEqual([
      { name: 'get_students', arguments: { class: '4A' } },
    ]);
  });

  it('sends names as they are when the teacher turned the protection off', async () => {
    localStorage.setItem(PSEUDONYMS_KEY, 'false');
    script = [() => answer('Bonjour')];
    const user = userEvent.setup();
    renderPanel();
    await user.type(await screen.findByRole('textbox', { name: 'Votre question' }), 'Et Léa ?{Enter}');
    await screen.findByText('Bonjour');
    expect(sent()).toContain('Et Léa ?');
    expect(sent()).toContain('Enseignant connecté : Mme Claire Martin');
    expect(fake.callsOf('data_fetch_classes')).toEqual([]);
  });

  it('sends nothing for a blank question, and shows the shortcuts until the conversation is cleared', async () => {
    script = [() => answer('Vos classes : 4A.')];
    const user = userEvent.setup();
    renderPanel();
    const input = await screen.findByRole('textbox', { name: 'Votre question' });
    await user.type(input, '   {Enter}');
    expect(requests).toEqual([]);
    await user.click(screen.getByRole('button', { name: 'Classes' }));
    await screen.findByText('Vos classes : 4A.');
    expect(screen.queryByRole('button', { name: 'Classes' })).toBeNull();

    const clear = async (button: string) => {
      await user.click(screen.getByRole('button', { name: 'Options' }));
      await user.click(screen.getByRole('menuitem', { name: 'Tout effacer' }));
      const confirm = await screen.findByRole('dialog', { name: 'Tout effacer ?' });
      await user.click(within(confirm).getByRole('button', { name: button }));
    };
    await clear('Annuler');
    expect(screen.getByText('Vos classes : 4A.')).toBeTruthy();
    await clear('Effacer');
    expect(screen.queryByText('Vos classes : 4A.')).toBeNull();
    expect(screen.getByRole('button', { name: 'Classes' })).toBeTruthy();
  });

  it('a help example asked from the voice view switches to the text view and is sent', async () => {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ startupMode: 'vocal' }));
    script = [() => answer('Voici vos messages.')];
    const user = userEvent.setup();
    renderPanel();
    expect(await screen.findByRole('button', { name: 'Maintenir pour parler' })).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Options' }));
    await user.click(screen.getByRole('menuitem', { name: 'Aide' }));
    const help = await screen.findByRole('dialog', { name: 'Que puis-je faire ?' });
    await user.click(within(help).getAllByRole('button', { name: 'Quels sont mes derniers messages ?' })[0]);
    await screen.findByText('Voici vos messages.');
    expect(JSON.parse(localStorage.getItem(SETTINGS_KEY) ?? '{}').startupMode).toBe('text');
    expect(requests[0].messages.at(-1)?.content).toBe('Quels sont mes derniers messages ?');
  });
});

describe('AssistantPanel, dictation', () => {
  // No microphone runs here: a stand-in records, the companion's transcription is scripted.
  it('puts the dictated text into the input and waits for the teacher to send it', async () => {
    installFakeMicrophone();
    const companion = vi.mocked(fetch);
    companion.mockImplementation(async () => new Response(JSON.stringify({ text: '  Mes classes ?  ' })));
    const user = userEvent.setup();
    renderPanel();
    await user.click(await screen.findByRole('button', { name: 'Enregistrement vocal' }));
    const input = screen.getByRole('textbox', { name: 'Votre question' });
    expect(input.getAttribute('placeholder')).toBe('Enregistrement en cours...');
    await user.click(screen.getByRole('button', { name: "Arreter l'enregistrement" }));
    await waitFor(() => expect((input as HTMLTextAreaElement).value).toBe('Mes classes ?'));
    const [url, init] = companion.mock.calls[0] as [string, RequestInit];
    expect(url).toBe('http://compagnon.test/api/vocal/stt');
    expect((init.headers as Record<string, string>).Authorization).toBe('Bearer __hostside_login__');
    expect(screen.getByRole('button', { name: 'Envoyer' })).toBeTruthy();
    expect(requests).toEqual([]);
  });
});

describe('AssistantPanel, stopping and history', () => {
  it('a stop during the play-out leaves the partial reply shown and out of the next history', async () => {
    localStorage.setItem(PSEUDONYMS_KEY, 'false');
    script = [() => answer(`début ${'suite '.repeat(300)}fin`), () => answer('Deuxième.')];
    const user = userEvent.setup();
    renderPanel();
    const input = await screen.findByRole('textbox', { name: 'Votre question' });
    await user.type(input, 'Première ?{Enter}');
    await screen.findByText(/^début/);
    await user.click(screen.getByRole('button', { name: 'Arreter' }));
    const partial = screen.getByText(/^début/).textContent ?? '';
    await new Promise((r) => setTimeout(r, 100));
    expect(screen.getByText(/^début/).textContent).toBe(partial);
    expect(partial).not.toContain('fin');
    await user.type(input, 'Deuxième ?{Enter}');
    await screen.findByText('Deuxième.');
    expect(requests[1].messages.map((m) => m.content)).toEqual([expect.any(String), 'Deuxième ?']);
  });

  it('sends only the last five exchanges', async () => {
    localStorage.setItem(PSEUDONYMS_KEY, 'false');
    script = Array.from({ length: 7 }, (_, i) => () => answer(`Réponse ${i + 1}`));
    const user = userEvent.setup();
    renderPanel();
    const input = await screen.findByRole('textbox', { name: 'Votre question' });
    for (let i = 1; i <= 7; i++) {
      await user.type(input, `Question ${i}{Enter}`);
      await screen.findByText(`Réponse ${i}`);
    }
    expect(requests[6].messages.slice(1).map((m) => m.content)).toEqual([
      'Question 2',
      'Réponse 2',
      'Question 3',
      'Réponse 3',
      'Question 4',
      'Réponse 4',
      'Question 5',
      'Réponse 5',
      'Question 6',
      'Réponse 6',
      'Question 7',
    ]);
  });
});

describe('send_message', () => {
  const list = discussionList([
    discussion({ subject: 'Sortie au musée', creator: 'Mme ROCHE Hélène' }),
    discussion({ subject: 'Conseil de classe 4A', creator: 'Mme GAUTIER Sylvie' }),
  ]);

  async function askToSend(choice: 'Envoyer' | 'Ne pas envoyer') {
    localStorage.setItem(PSEUDONYMS_KEY, 'false');
    fake.on('data_fetch_discussions_list', () => list);
    fake.on('data_send_discussion_message_by_index', () => null);
    script = [
      () => call('send_message', { subject: 'conseil classe', content: 'Merci, je serai présente.' }),
      (request) => answer(`Résultat : ${request.messages.at(-1)?.content}`),
    ];
    const user = userEvent.setup();
    renderPanel();
    await user.type(
      await screen.findByRole('textbox', { name: 'Votre question' }),
      'Réponds au conseil{Enter}',
    );
    const confirm = await screen.findByRole('dialog', { name: 'Envoyer ce message ?' });
    expect(within(confirm).getByText('Mme GAUTIER Sylvie')).toBeTruthy();
    expect(within(confirm).getByText('Conseil de classe 4A')).toBeTruthy();
    expect(within(confirm).getByText('Merci, je serai présente.')).toBeTruthy();
    expect(fake.callsOf('data_send_discussion_message_by_index')).toEqual([]);
    await user.click(within(confirm).getByRole('button', { name: choice }));
    await waitFor(() => expect(requests).toHaveLength(2));
  }

  it('posts in the discussion shown once the teacher confirms', async () => {
    await askToSend('Envoyer');
    expect(fake.callsOf('data_send_discussion_message_by_index')).toEqual([
      { index: 1, content: 'Merci, je serai présente.' },
    ]);
    expect(requests[1].messages.at(-1)).toMatchObject({ role: 'tool', content: '{"success":true}' });
  });

  it('tells the model the teacher declined, and posts nothing', async () => {
    await askToSend('Ne pas envoyer');
    expect(fake.callsOf('data_send_discussion_message_by_index')).toEqual([]);
    expect(JSON.parse(requests[1].messages.at(-1)?.content ?? '{}')).toMatchObject({
      success: false,
      declined: true,
    });
    await act(async () => undefined);
  });
});
