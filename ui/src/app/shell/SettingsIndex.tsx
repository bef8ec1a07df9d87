import { Accessibility, ChevronRight, Database } from 'lucide-react';
import { Link } from 'react-router';

export function SettingsIndex() {
  return (
    <div className="settings-index">
      <h1 className="visually-hidden">Paramètres</h1>
      <Link to="/accessibility" className="settings-card">
        <Accessibility aria-hidden="true" size={24} />
        <span className="settings-card-text">
          <span className="settings-card-title">Accessibilité</span>
          <span className="settings-card-desc">Profil visuel, contrastes et navigation vocale</span>
        </span>
        <ChevronRight aria-hidden="true" size={18} />
      </Link>
      <div className="settings-card disabled" aria-disabled="true">
        <Database aria-hidden="true" size={24} />
        <span className="settings-card-text">
          <span className="settings-card-title">Données</span>
          <span className="settings-card-desc">Bientôt disponible</span>
        </span>
      </div>
    </div>
  );
}
