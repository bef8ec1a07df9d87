// Lesson-book attachments: a new file is sent to the upload endpoint and
// listed until the next save; a recorded one is downloaded through the host,
// which fetches it with the signed-in session and saves it where the teacher
// picks.
import { useState } from 'react';
import { useApi } from '../../app/useApi';
import { invoke } from '../../shared/bridge';
import { describeError } from '../../shared/errors';
import type { Upload } from '../../shared/lessonBook';
import type { FileLink } from '../../shared/screenData';
import { announce } from '../../shared/announcer';

const UPLOAD_FAILED = "Erreur d'upload";
const DOWNLOAD_FAILED = 'Erreur de téléchargement';

const textOf = (v: unknown) => (typeof v === 'string' && v ? v : typeof v === 'number' ? String(v) : '');

/** The upload's answer must describe the file; anything else (an entry page, an empty record) is a failure. */
export function readUpload(answer: unknown): Upload {
  const record = answer && typeof answer === 'object' ? (answer as Record<string, unknown>) : {};
  const uploadId = textOf(record.uploadId);
  const entityId = textOf(record.entityId);
  const name = textOf(record.name);
  if (!uploadId || !entityId || !name) throw new Error(UPLOAD_FAILED);
  return { uploadId, entityId, name, kind: 1 };
}

const messageOr = (error: unknown, fallback: string) => {
  const own = error instanceof Error ? error.message : '';
  return own ? describeError(error).message : fallback;
};

export function useAttachmentTransfer() {
  const api = useApi();
  const [uploading, setUploading] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const upload = async (file: File): Promise<Upload | null> => {
    setUploading(true);
    setError(null);
    try {
      const form = new FormData();
      form.append('file', file);
      return readUpload(await api.callApi('/api/cahier/upload', { method: 'POST', body: form }));
    } catch (e) {
      setError(messageOr(e, UPLOAD_FAILED));
      return null;
    } finally {
      setUploading(false);
    }
  };

  const download = async (name: string, files: FileLink[]): Promise<void> => {
    setError(null);
    const link = files.find((f) => f.name === name && f.url);
    if (!link) {
      setError(DOWNLOAD_FAILED);
      return;
    }
    try {
      const result = await invoke('file_save_download', { url: link.url, fileName: name });
      if (result.saved) announce(`${result.fileName ?? name} enregistré`);
    } catch (e) {
      setError(messageOr(e, DOWNLOAD_FAILED));
    }
  };

  return { upload, download, uploading, error };
}
