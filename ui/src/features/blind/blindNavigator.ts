// The exploration's walk through the tree. Every operation changes the state at
// once, so operations started in quick succession see each other's results;
// the views subscribe to the changes.
import { buildSections, hasChildren, type BlindData, type BlindNode } from './blindTree';

export interface Level {
  nodes: BlindNode[];
  index: number;
}

export interface NavState {
  levels: Level[];
  loading: boolean;
  weekOffset: number;
}

export const ROOT_NAME = 'Menu principal';

/** Lower case, accents removed. */
export function foldText(s: string): string {
  return s
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase();
}

export class BlindNavigator {
  private state: NavState = { levels: [], loading: false, weekOffset: 0 };
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly sectionsFor: (weekOffset: number) => BlindNode[],
    private readonly logError: (...args: unknown[]) => void = (...args) => console.error(...args),
  ) {}

  static forData(data?: BlindData, today?: () => Date): BlindNavigator {
    return new BlindNavigator((w) => buildSections(w, data, today?.()));
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  snapshot = (): NavState => this.state;

  private set(next: Partial<NavState>) {
    this.state = { ...this.state, ...next };
    this.listeners.forEach((l) => l());
  }

  private get last(): Level | undefined {
    return this.state.levels[this.state.levels.length - 1];
  }

  get current(): BlindNode | null {
    const level = this.last;
    return level ? (level.nodes[level.index] ?? null) : null;
  }
  get depth(): number {
    return this.state.levels.length;
  }
  get canGoBack(): boolean {
    return this.depth > 1;
  }
  get breadcrumb(): string {
    const labels = this.state.levels.slice(0, -1).map((l) => l.nodes[l.index]?.label ?? '');
    return [ROOT_NAME, ...labels].join(' › ');
  }
  get position(): string {
    const level = this.last;
    return level ? `${level.index + 1}/${level.nodes.length}` : '';
  }
  get totalItems(): number {
    return this.last?.nodes.length ?? 0;
  }
  get currentIndex(): number {
    return this.last?.index ?? -1;
  }
  get currentLevelNodes(): BlindNode[] {
    return this.last?.nodes ?? [];
  }
  get currentHasChildren(): boolean {
    return hasChildren(this.current);
  }
  get levelName(): string {
    const above = this.state.levels[this.state.levels.length - 2];
    return (above && above.nodes[above.index]?.label) || ROOT_NAME;
  }

  private replaceLast(level: Level) {
    this.set({ levels: [...this.state.levels.slice(0, -1), level] });
  }

  init(weekOffset = 0): BlindNode | null {
    this.set({ levels: [{ nodes: this.sectionsFor(weekOffset), index: 0 }], weekOffset, loading: false });
    return this.current;
  }

  private step(delta: number): BlindNode | null {
    const level = this.last;
    if (!level || level.nodes.length === 0) return null;
    const n = level.nodes.length;
    this.replaceLast({ ...level, index: (level.index + delta + n) % n });
    return this.current;
  }
  moveLeft(): BlindNode | null {
    return this.step(-1);
  }
  moveRight(): BlindNode | null {
    return this.step(1);
  }

  moveUp(): BlindNode | null {
    if (this.depth <= 1) return null;
    this.set({ levels: this.state.levels.slice(0, -1) });
    return this.current;
  }

  /** Fills a node's branch once; null when its loader failed. */
  private async load(node: BlindNode): Promise<BlindNode[] | null> {
    if (!node.loader) return node.children ?? [];
    const loader = node.loader;
    try {
      const children = await loader();
      node.children = children;
      delete node.loader;
      return children;
    } catch (error) {
      this.logError('[useBlindNav] loader error:', error);
      return null;
    }
  }

  async moveDown(): Promise<BlindNode | null> {
    const node = this.current;
    if (!node) return null;
    let children = node.children;
    if (node.loader) {
      this.set({ loading: true });
      children = (await this.load(node)) ?? undefined;
      this.set({ loading: false });
    }
    if (!children || children.length === 0) return null;
    this.set({ levels: [...this.state.levels, { nodes: children, index: 0 }] });
    return this.current;
  }

  jumpToIndex(i: number): BlindNode | null {
    const level = this.last;
    if (!level || level.nodes.length === 0) return null;
    this.replaceLast({ ...level, index: Math.min(Math.max(i, 0), level.nodes.length - 1) });
    return this.current;
  }

  private async changeWeek(delta: number): Promise<BlindNode | null> {
    const keep = this.state.levels[0]?.nodes[this.state.levels[0].index]?.id;
    const weekOffset = this.state.weekOffset + delta;
    this.set({ weekOffset, loading: true });
    const sections = this.sectionsFor(weekOffset);
    const index = Math.max(
      0,
      sections.findIndex((s) => s.id === keep),
    );
    const section = sections[index];
    const root: Level = { nodes: sections, index };
    this.set({ levels: [root] });
    const children = await this.load(section);
    if (children && children.length > 0) {
      this.set({ levels: [root, { nodes: children, index: 0 }], loading: false });
      return children[0];
    }
    this.set({ loading: false });
    return section;
  }
  nextWeek(): Promise<BlindNode | null> {
    return this.changeWeek(1);
  }
  prevWeek(): Promise<BlindNode | null> {
    return this.changeWeek(-1);
  }

  search(wanted: string): BlindNode | null {
    const level = this.last;
    if (!level) return null;
    const needle = foldText(wanted);
    const at = level.nodes.findIndex((n) => foldText(n.label).includes(needle));
    if (at < 0) return null;
    this.replaceLast({ ...level, index: at });
    return this.current;
  }
}
