// An assistant reply drawn from Markdown (tables included). The model's text
// is untrusted: the rendered HTML goes through the shared sanitizer.
import { marked } from 'marked';
import { useMemo } from 'react';
import { sanitizeHtml } from '../../shared/sanitizeHtml';

export function renderReply(markdown: string): string {
  const html = marked.parse(markdown, { async: false, gfm: true, breaks: true });
  return sanitizeHtml(html);
}

export function MarkdownMessage({ text }: { text: string }) {
  const html = useMemo(() => renderReply(text), [text]);
  return <div className="assistant-markdown formatted-text" dangerouslySetInnerHTML={{ __html: html }} />;
}
