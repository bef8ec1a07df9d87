import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AuthContext, type AuthContextValue } from '../../app/auth';
import { ChatProvider } from '../../app/chat';
import { ChatbotPanelProvider, useChatbotPanel } from '../../app/chatbotPanel';
import { setBridgeForTests } from '../../shared/bridge';
import { setAppSettingsForTests } from '../../shared/companion';
import { SETTINGS_KEY } from '../../shared/storage';
import { installFakeBridge, type FakeBridge } from '../../shared/testing/fakeBridge';
import { discussion, discussionList } from '../../shared/testing/screenFixtures';
import { PSEUDONYMS_KEY } from './assistantSettings';
import { AssistantPanel } from './AssistantPanel';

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

function Opener() {
  const { open } = useChatbotPanel();
  useEffect(open, [open]);
  return null;
}

function renderPanel() {
  const auth = {
    token: '__hostside_login__',
    user: { name: 'Mme Claire Martin', establishment: '' },
    logoutAction: vi.fn(),
  } as unknown as AuthContextValue;
  return render(
    <AuthContext.Provider value={auth}>
      <ChatProvider>
        <ChatbotPanelProvider>
          <Opener />
          <AssistantPanel />
        </ChatbotPanelProvider>
      </ChatProvider>
    </AuthContext.Provider>,
  );
}

beforeEach(() => {
  requests = [];
  script = [];
  setAppSettingsForTests({
    companionUrl: 'http://compagnon.test',
    companionApiKey: '',
    pronoteDomain: '',
    demoUrl: '',
    demoUsername: '',
    demoPassword: '',
    academyDomains: [],
  });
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
