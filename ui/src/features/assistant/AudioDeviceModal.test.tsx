// No microphone or audio graph runs here: getUserMedia, enumerateDevices and
// AudioContext are stand-ins.
import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AudioDeviceModal } from './AudioDeviceModal';

class FakeAnalyser {
  fftSize = 0;
  smoothingTimeConstant = 0;
  get frequencyBinCount() {
    return this.fftSize / 2;
  }
  getByteTimeDomainData(a: Uint8Array) {
    a.fill(128);
  }
  getByteFrequencyData(a: Uint8Array) {
    a.fill(0);
  }
}

const closed: number[] = [];
class FakeAudioContext {
  analyser = new FakeAnalyser();
  createAnalyser() {
    return this.analyser;
  }
  createMediaStreamSource() {
    return { connect: () => undefined };
  }
  close() {
    closed.push(1);
    return Promise.resolve();
  }
}

let tracks: { stopped: boolean; stop(): void }[] = [];
function installDevices(devices: { deviceId: string; label: string; kind: string }[], refuse?: string) {
  tracks = [];
  const getUserMedia = vi.fn(async () => {
    if (refuse) throw new DOMException('non', refuse);
    const track = {
      stopped: false,
      stop() {
        this.stopped = true;
      },
    };
    tracks.push(track);
    return { getTracks: () => [track] };
  });
  Object.defineProperty(navigator, 'mediaDevices', {
    value: { getUserMedia, enumerateDevices: async () => devices },
    configurable: true,
  });
  return getUserMedia;
}

beforeEach(() => {
  closed.length = 0;
  vi.stubGlobal('AudioContext', FakeAudioContext);
});
afterEach(() => vi.unstubAllGlobals());

function renderModal(selected: string | null) {
  const onSelect = vi.fn();
  const onClose = vi.fn();
  const view = render(<AudioDeviceModal open selected={selected} onSelect={onSelect} onClose={onClose} />);
  return { onSelect, onClose, view };
}

describe('AudioDeviceModal', () => {
  it('lists the inputs, forgets a preference no longer plugged in, and stores a choice', async () => {
    const getUserMedia = installDevices([
      { deviceId: 'a', label: 'Micro USB', kind: 'audioinput' },
      { deviceId: 'o', label: 'Haut-parleurs', kind: 'audiooutput' },
      { deviceId: 'b', label: '', kind: 'audioinput' },
    ]);
    const user = userEvent.setup();
    const { onSelect, view } = renderModal('unplugged');
    const group = await screen.findByRole('group', { name: 'Microphone' });
    const names = within(group)
      .getAllByRole('button')
      .map((r) => r.querySelector('strong')?.textContent);
    expect(names).toEqual(['Peripherique par defaut', 'Micro USB', 'Microphone 2']);
    expect(onSelect).toHaveBeenCalledWith(null);
    // The access question, then one monitoring capture per input on exactly that device.
    await vi.waitFor(() => expect(getUserMedia).toHaveBeenCalledTimes(3));
    expect(getUserMedia.mock.calls[2]).toEqual([
      {
        audio: {
          deviceId: { exact: 'b' },
          echoCancellation: false,
          noiseSuppression: false,
          autoGainControl: false,
        },
      },
    ]);
    const usb = within(group).getByRole('button', { name: /Micro USB/ });
    expect(usb.getAttribute('aria-pressed')).toBe('false');
    await user.click(usb);
    expect(onSelect).toHaveBeenLastCalledWith('a');
    view.unmount();
    expect(tracks.every((t) => t.stopped)).toBe(true);
    expect(closed).toHaveLength(2);
  });

  it.each([
    [
      'NotAllowedError',
      "Permission microphone refusee. Veuillez autoriser l'acces au microphone dans les parametres de votre navigateur.",
    ],
    ['NotFoundError', "Erreur lors de l'acces aux peripheriques audio."],
  ])('explains a refusal (%s)', async (name, text) => {
    installDevices([], name);
    renderModal(null);
    expect((await screen.findByRole('alert')).textContent).toBe(text);
  });
});
