import { describe, expect, it } from 'vitest';
import { Pseudonymizer } from './pseudonyms';

function classOf4A() {
  const p = new Pseudonymizer();
  p.learn({
    class: '4A',
    students: [
      { id: 'E1', name: 'DURAND Léa' },
      { id: 'E2', name: 'MARTIN Léa' },
      { id: 'E3', name: 'LE GALL Jean-Baptiste' },
      { id: 'E4', name: 'PETIT Timéo' },
    ],
    count: 4,
  });
  return p;
}

describe('Pseudonymizer', () => {
  it.each([
    ['Quelle est la moyenne de DURAND Léa en 4A ?', 'Quelle est la moyenne de Élève 1 en 4A ?'],
    ['Et Léa Durand, et léa durand ?', 'Et Élève 1, et Élève 1 ?'],
    ["Le devoir d'Timéo, puis Petit seul", "Le devoir d'Élève 4, puis Élève 4 seul"],
    ['Jean-Baptiste LE GALL a rendu', 'Élève 3 a rendu'],
    ['Jean a rendu, Baptiste aussi', 'Jean a rendu, Baptiste aussi'],
    ['Léa a 12', 'Élève 1 ou Élève 2 a 12'],
    ['Aucune Léanne ni Timéon ici', 'Aucune Léanne ni Timéon ici'],
  ])('conceals %j', (text, concealed) => {
    expect(classOf4A().conceal(text)).toBe(concealed);
  });

  it('gives back the real names in the answer, in a sentence and in a table, and keeps unknown labels', () => {
    const p = classOf4A();
    const answer = [
      "La moyenne d'Élève 1 est 14,5 ; celle d'élève 2 est 9.",
      '',
      '| Élève | Moyenne |',
      '|---|---|',
      '| Élève 4 | 12 |',
      '| Eleve 3 | 8 |',
      '| Élève 12 | 1 |',
    ].join('\n');
    expect(p.reveal(answer)).toBe(
      [
        "La moyenne d'DURAND Léa est 14,5 ; celle d'MARTIN Léa est 9.",
        '',
        '| Élève | Moyenne |',
        '|---|---|',
        '| PETIT Timéo | 12 |',
        '| LE GALL Jean-Baptiste | 8 |',
        '| Élève 12 | 1 |',
      ].join('\n'),
    );
  });

  it('round-trips a question about a student whose first name two share', () => {
    const p = classOf4A();
    const sent = p.conceal('Compare Léa DURAND et MARTIN Léa');
    expect(sent).toBe('Compare Élève 1 et Élève 2');
    expect(p.reveal(sent)).toBe('Compare DURAND Léa et MARTIN Léa');
  });

  it('learns staff and parents from who wrote, teaches or appears with a civility, and hides them everywhere', () => {
    const p = classOf4A();
    const result = {
      items: [
        { subject: 'Conseil de classe 4A', creator: 'Mme GAUTIER Sylvie', recipientName: null },
        { subject: 'Retard de devoir', creator: 'DURAND Léa', recipientName: 'M. et Mme DURAND Marc' },
      ],
      messages: [{ author: 'M. DURAND Paul (CPE)', content: 'Voir avec Mme FONTAINE Claire demain.' }],
      teacher: 'Moi',
    };
    p.learn(result);
    const concealed = JSON.stringify(p.mapTexts(result, (t) => p.conceal(t)));
    for (const name of ['GAUTIER', 'Sylvie', 'DURAND', 'Léa', 'Marc', 'Paul', 'FONTAINE', 'Claire']) {
      expect(concealed).not.toContain(name);
    }
    expect(concealed).toContain('Mme Personnel 1');
    expect(concealed).toContain('"creator":"Élève 1"');
    expect(concealed).toContain('M. et Mme Parent 1');
    expect(concealed).toContain('Voir avec Mme Personnel 3 demain.');
    // The same name keeps its label for the whole conversation.
    expect(p.addPerson('Mme GAUTIER Sylvie', 'staff')).toBe('Personnel 1');
    expect(p.reveal('Personnel 2 et Parent 1')).toBe('DURAND Paul et DURAND Marc');
  });

  it('ignores what is no name (a single word, lower-case text)', () => {
    const p = new Pseudonymizer();
    expect(p.addPerson('Moi', 'staff')).toBeNull();
    expect(p.addPerson('cours annulé', 'staff')).toBeNull();
    expect(p.size).toBe(0);
    expect(p.conceal('Moi')).toBe('Moi');
  });
});
