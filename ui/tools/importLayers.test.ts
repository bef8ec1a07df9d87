import { RuleTester } from 'eslint';
import { describe, it } from 'vitest';
import layers from './importLayers.js';

RuleTester.describe = describe;
RuleTester.it = it;

const rule = layers.rules!['import-layers'];
const tester = new RuleTester({ languageOptions: { ecmaVersion: 2022, sourceType: 'module' } });

const at = (file: string, code: string) => ({ code, filename: `/repo/ui/src/${file}` });

tester.run('import-layers', rule, {
  valid: [
    at('features/overview/OverviewPage.tsx', "import { invoke } from '../../shared/bridge';"),
    at('features/overview/OverviewPage.tsx', "import { useAuth } from '../../app/auth';"),
    at('features/timetable/parts/Grid.tsx', "import { x } from '../screenCache';"),
    at('app/routes.tsx', "const Page = () => import('../features/timetable/TimetablePage');"),
    at('shared/widgets/Modal.tsx', "import { y } from '../dates'; import React from 'react';"),
  ],
  invalid: [
    at('shared/dates.ts', "import { useAuth } from '../app/auth';"),
    at('shared/widgets/EntityLink.tsx', "export { z } from '../../features/login/progress';"),
    at('features/overview/OverviewPage.tsx', "import { coursesOf } from '../timetable/course';"),
    at('features/timetable/TimetablePage.tsx', "const m = import('../../features/login/LoginPage');"),
    at('features/timetable/sub/x.ts', "export * from '../../overview/overview';"),
  ].map((c) => ({ ...c, errors: [{ messageId: 'crossing' }] })),
});
