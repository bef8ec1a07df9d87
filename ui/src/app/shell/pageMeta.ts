import {
  Accessibility,
  BookOpen,
  CalendarDays,
  ClipboardCheck,
  FileText,
  LayoutDashboard,
  MessageSquare,
  Bot,
  Settings,
  GraduationCap,
  type LucideIcon,
} from 'lucide-react';

/** What the live region says after a change of page ("Page " + title). */
export const ANNOUNCED_TITLES: Record<string, string> = {
  '/apercu': 'Aperçu',
  '/appel': "Faire l'appel",
  '/chatbot': 'Chatbot',
  '/timetable': 'Emploi du temps',
  '/cahier-de-textes': 'Cahier de textes',
  '/grades': 'Notes',
  '/bulletin': 'Bulletins',
  '/messages': 'Messages',
  '/accessibility': 'Accessibilité',
};

export interface TopBarEntry {
  title: string;
  icon: LucideIcon;
  parent?: string;
}

export const TOP_BAR_TITLES: Record<string, TopBarEntry> = {
  '/apercu': { title: 'Aperçu', icon: LayoutDashboard },
  '/appel': { title: "Faire l'appel", icon: ClipboardCheck },
  '/chatbot': { title: 'Chatbot', icon: Bot },
  '/timetable': { title: 'Emploi du temps', icon: CalendarDays },
  '/cahier-de-textes': { title: 'Cahier de textes', icon: BookOpen },
  '/grades': { title: 'Notes', icon: GraduationCap },
  '/bulletin': { title: 'Bulletins', icon: FileText },
  '/messages': { title: 'Messages', icon: MessageSquare },
  '/accessibility': { title: 'Accessibilité', icon: Accessibility, parent: '/settings' },
  '/settings': { title: 'Paramètres', icon: Settings },
};

export const DEFAULT_TOP_BAR_TITLE = 'Kalvio';

export interface NavItem {
  path: string;
  label: string;
  icon: LucideIcon;
  unreadBadge?: boolean;
}

export const SIDE_BAR_ITEMS: NavItem[] = [
  { path: '/apercu', label: 'Apercu', icon: LayoutDashboard },
  { path: '/appel', label: "Faire l'appel", icon: ClipboardCheck },
  { path: '/timetable', label: 'EDT', icon: CalendarDays },
  { path: '/cahier-de-textes', label: 'Cahier de textes', icon: BookOpen },
  { path: '/grades', label: 'Notes', icon: GraduationCap },
  { path: '/bulletin', label: 'Bulletins', icon: FileText },
  { path: '/messages', label: 'Messages', icon: MessageSquare, unreadBadge: true },
];

export const INFO_SHEET_ITEMS: NavItem[] = [
  { path: '/timetable', label: 'Emploi du temps', icon: CalendarDays },
  { path: '/cahier-de-textes', label: 'Cahier de textes', icon: BookOpen },
  { path: '/grades', label: 'Notes', icon: GraduationCap },
  { path: '/bulletin', label: 'Bulletins', icon: FileText },
  { path: '/messages', label: 'Messages', icon: MessageSquare, unreadBadge: true },
];

/** Screens drawn outside the signed-in frame, named for the window title. */
const OUTSIDE_LAYOUT_TITLES: Record<string, string> = {
  '/': 'Connexion',
  '/blind': 'Mode non-visuel',
};

/** The window's title: the screen's name, then the program's ("Emploi du temps — Ardelle"). */
export function documentTitle(pathname: string): string {
  const name = OUTSIDE_LAYOUT_TITLES[pathname] ?? TOP_BAR_TITLES[pathname]?.title;
  return name ? `${name} — Ardelle` : 'Ardelle';
}
