import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { installPlatformShims } from './app/shims';
import { App } from './app/App';
import { followProfileAttribute } from './shared/accessibilityProfile';
import './app/styles/fonts.css';
import './app/styles/theme.css';
import './app/styles/shell.css';
import './app/styles/profiles.css';

installPlatformShims();
// The stored profile's look is on the document before the first paint.
followProfileAttribute();

const container = document.getElementById('root');
if (!container) throw new Error('Élément racine introuvable');
createRoot(container).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
