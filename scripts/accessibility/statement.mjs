#!/usr/bin/env node
// Writes docs/accessibility.md, the accessibility statement, from the results
// the end-to-end tests wrote (tests/e2e/.artifacts/accessibility/*.json): the
// axe-core and keyboard sweep of every screen in each presentation, the screen
// reader walks, and the RGAA 4.1 criteria evaluated from them.
//   node scripts/accessibility/statement.mjs [--out docs/accessibility.md]
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { CRITERIA, THEMES } from "./rgaa_criteria.mjs";

const root = path.resolve(
  path.dirname(fileURLToPath(import.meta.url)),
  "../..",
);
const resultsDir = path.join(root, "tests/e2e/.artifacts/accessibility");
const outArg = process.argv.indexOf("--out");
const out =
  outArg > 0
    ? path.resolve(process.argv[outArg + 1])
    : path.join(root, "docs/accessibility.md");

function readJson(name) {
  const file = path.join(resultsDir, name);
  if (!fs.existsSync(file)) return null;
  return JSON.parse(fs.readFileSync(file, "utf8"));
}

const sweep = readJson("sweep.json");
if (!sweep) {
  console.error(
    `statement: ${path.relative(root, resultsDir)}/sweep.json is missing; run the end-to-end tests first`,
  );
  process.exit(1);
}
const walks = readJson("walks.json")?.walks ?? [];
const results = sweep.results;
// The axe rules that ran on every screen: only they decide a criterion.
const ranEverywhere = new Set(results[0]?.ran ?? []);
for (const r of results)
  for (const id of [...ranEverywhere])
    if (!(r.ran ?? []).includes(id)) ranEverywhere.delete(id);

const SWEEP_CHECKS = {
  keyboard: (r) => r.keyboard.stops > 0 && r.keyboard.unnamed.length === 0,
  focusVisible: (r) => r.keyboard.focusInvisible.length === 0,
  noTrap: (r) => !r.keyboard.trapped,
  title: (r) => r.keyboard.title.trim().length > 0,
  lang: (r) => r.keyboard.lang === "fr",
  doctype: (r) => r.keyboard.doctype === "html",
};

/** 'C' conformant, 'NC' not conformant, 'NA' not applicable, null not evaluated; with the failing screens. */
function evaluate(criterion, rows) {
  if (criterion.na) return { status: "NA", failures: [] };
  if (!criterion.axe && !criterion.sweep) return { status: null, failures: [] };
  const failures = [];
  for (const r of rows) {
    const axeHits = (criterion.axe ?? []).filter((rule) =>
      r.violations.some((v) => v.id === rule),
    );
    const sweepHits = (criterion.sweep ?? []).filter(
      (check) => !SWEEP_CHECKS[check](r),
    );
    if (axeHits.length || sweepHits.length) {
      failures.push(
        `${r.screen} (${r.presentation}) : ${[...axeHits, ...sweepHits].join(", ")}`,
      );
    }
  }
  return { status: failures.length ? "NC" : "C", failures };
}

const evaluated = CRITERIA.map((c) => ({ ...c, ...evaluate(c, results) }));
const count = (s) => evaluated.filter((c) => c.status === s).length;
const conformant = count("C");
const failing = count("NC");
const notApplicable = count("NA");
const notEvaluated = evaluated.filter((c) => c.status === null).length;
const rate =
  conformant + failing ? (100 * conformant) / (conformant + failing) : 0;
const fr = (n) => n.toFixed(1).replace(".", ",");
const STATUS_TEXT = { C: "Conforme", NC: "Non conforme", NA: "Non applicable" };

const screens = [...new Set(results.map((r) => r.screen))];
const presentations = [...new Set(results.map((r) => r.presentation))];
const cell = (screen, presentation) => {
  const r = results.find(
    (x) => x.screen === screen && x.presentation === presentation,
  );
  if (!r) return "—";
  const problems =
    r.violations.length +
    r.keyboard.unnamed.length +
    r.keyboard.focusInvisible.length +
    (r.keyboard.trapped ? 1 : 0);
  return problems === 0
    ? `aucune anomalie (${r.keyboard.stops} arrêts clavier)`
    : `${problems} anomalie(s)`;
};

const day = sweep.date.slice(0, 10);
const lines = [
  "# Déclaration d’accessibilité",
  "",
  "<!-- Produit par scripts/accessibility/statement.mjs à partir des résultats des tests de bout en bout ; ne pas modifier à la main. -->",
  "",
  `Ardelle, client Pronote pour les enseignants du secondaire. Mesures du ${day}, faites sur le programme lui-même (WebKitGTK sous Xvfb) avec l’établissement de démonstration.`,
  "",
  "## État de conformité",
  "",
  `Au regard du référentiel général d’amélioration de l’accessibilité (RGAA) version 4.1, **${fr(rate)} %** des critères évalués sont respectés : ${conformant} critères conformes et ${failing} non conformes sur ${conformant + failing} critères évalués par les tests. ${notApplicable} critères sont non applicables ; ${notEvaluated} critères ne sont pas encore évalués par un test automatique et ne sont pas comptés.`,
  "",
  "Le taux est celui des critères que les tests mesurent ; un critère non évalué n’est ni déclaré conforme ni non conforme.",
  "",
  "## Écrans et présentations testés",
  "",
  "Chaque écran est passé à axe-core et parcouru à la touche Tab (chaque arrêt doit avoir un nom et un focus visible, sans piège), dans chacune des présentations.",
  "",
  `| Écran | ${presentations.join(" | ")} |`,
  `|---|${presentations.map(() => "---").join("|")}|`,
  ...screens.map(
    (s) => `| ${s} | ${presentations.map((p) => cell(s, p)).join(" | ")} |`,
  ),
  "",
];

if (walks.length) {
  lines.push("## Parcours au clavier et au lecteur d’écran", "");
  lines.push(
    "Chaque étape entendue est une phrase réellement dite par Orca (ou par la synthèse vocale du mode non-voyant). Les étapes marquées « [annonce] » sont lues dans la zone d’annonce de la page : Orca 43 ne prononce pas les annonces des pages WebKitGTK (limite mesurée), le test vérifie donc leur texte dans la page.",
    "",
  );
  lines.push(
    "| Tâche | Moyen | Résultat | Étapes entendues |",
    "|---|---|---|---|",
  );
  for (const w of walks) {
    lines.push(
      `| ${w.task} | ${w.means} | ${w.passed ? "réussi" : "échoué"} | ${(w.heard ?? []).join(" ; ")} |`,
    );
  }
  lines.push("");
}

lines.push("## Critères RGAA 4.1", "");
for (const [theme, name] of Object.entries(THEMES)) {
  lines.push(
    `### ${theme}. ${name}`,
    "",
    "| Critère | Intitulé | Résultat | Vérification |",
    "|---|---|---|---|",
  );
  for (const c of evaluated.filter((x) => x.id.split(".")[0] === theme)) {
    const how = c.na
      ? c.na
      : c.status === null
        ? "Non évalué par un test automatique"
        : [
            c.axe?.length ? `axe-core : ${c.axe.join(", ")}` : "",
            c.sweep?.length ? `parcours clavier : ${c.sweep.join(", ")}` : "",
            ...c.failures,
          ]
            .filter(Boolean)
            .join(" ; ");
    lines.push(
      `| ${c.id} | ${c.title} | ${c.status ? STATUS_TEXT[c.status] : "Non évalué"} | ${how} |`,
    );
  }
  lines.push("");
}

lines.push(
  "## Technologies et outils",
  "",
  "- Technologies : HTML, CSS, WAI-ARIA, JavaScript, dans WebKitGTK ; lecteur d’écran Orca ; synthèse vocale française par speech-dispatcher.",
  "- Outils de test : axe-core, WebKitWebDriver, Orca en mode sans écran.",
  "",
);

fs.mkdirSync(path.dirname(out), { recursive: true });
fs.writeFileSync(out, lines.join("\n"));
console.log(
  `statement: ${path.relative(root, out)} (${fr(rate)} % of ${conformant + failing} evaluated criteria)`,
);
