// The shortcuts of an empty conversation and the help cards' examples.

export const SHORTCUTS: readonly { label: string; question: string }[] = [
  { label: 'EDT', question: "Quel est mon emploi du temps aujourd'hui ?" },
  { label: 'Messages', question: 'Quels sont mes derniers messages ?' },
  { label: 'Notes', question: 'Quelles sont les dernieres notes ?' },
  { label: 'Bulletins', question: 'Montre-moi le bulletin du trimestre' },
  { label: 'Classes', question: 'Quelles sont mes classes ?' },
];

export const HELP_CARDS: readonly { title: string; description: string; examples: string[] }[] = [
  {
    title: 'Emploi du temps',
    description: "Consultez votre emploi du temps pour n'importe quel jour.",
    examples: [
      "Quel est mon emploi du temps aujourd'hui ?",
      "Qu'est-ce que j'ai mardi prochain ?",
      'Dans quelle salle est mon prochain cours ?',
    ],
  },
  {
    title: 'Classes et eleves',
    description: 'Listez vos classes et consultez la liste des eleves.',
    examples: [
      'Quelles sont mes classes ?',
      'Donne-moi la liste des eleves de 2nde 3',
      "Combien d'eleves ai-je en 5eme ?",
    ],
  },
  {
    title: 'Notes et evaluations',
    description: 'Consultez les notes de vos eleves par classe et matiere.',
    examples: [
      'Quelles sont les dernieres notes en Term B ?',
      'Quelle est la moyenne de la classe en francais ?',
      'Quels eleves ont eu moins de 10 au dernier devoir ?',
    ],
  },
  {
    title: 'Bulletins et appreciations',
    description: 'Accedez aux bulletins trimestriels avec moyennes et appreciations.',
    examples: [
      'Montre-moi le bulletin du trimestre',
      'Quelles sont les appreciations du collegue de mathematiques ?',
      'Quel est le bilan du 1er trimestre pour la 4e 3 ?',
    ],
  },
  {
    title: 'Messages',
    description: 'Lisez, recherchez et repondez a vos messages Pronote.',
    examples: [
      'Quels sont mes derniers messages ?',
      'Lis-moi le message de la direction',
      'Reponds au dernier message en disant merci',
    ],
  },
];
