// The gradebook's loads below the class and period: the services of the class,
// the one shown, and its grade page. A change of class or period starts again
// from an empty service list; answers for a choice the teacher has left are
// never shown.
import { useState } from 'react';
import { invoke } from '../../shared/bridge';
import { useScreenData } from '../../shared/hooks/useScreenData';
import type { GradePage, ServiceSummary } from '../../shared/screenData';

export interface GradebookRequest {
  activeProfileId: string | null;
  classId: string | null;
  /** undefined while the period is still unknown: nothing loads yet. */
  period: string | null | undefined;
  /** The service named by the address, chosen when the class has it. */
  queryService: string | null;
}

export interface Gradebook {
  services: ServiceSummary[];
  servicesLoading: boolean;
  service: string | null;
  chooseService(name: string): void;
  page: GradePage | undefined;
  gradesLoading: boolean;
  error: unknown;
  retry(): void;
}

const withPeriod = (period: string | null | undefined) => (period ? { period } : {});

const logFailure = (what: string) => (error: unknown) =>
  console.warn(`[Gradebook] ${what} failed:`, error instanceof Error ? error.message : String(error));

export function useGradebook({
  activeProfileId,
  classId,
  period,
  queryService,
}: GradebookRequest): Gradebook {
  const [serviceChoice, setServiceChoice] = useState(queryService);
  const ready = classId !== null && period !== undefined;

  const services = useScreenData({
    account: activeProfileId,
    args: [classId, period],
    enabled: ready,
    load: () => invoke('data_fetch_services', { class: classId ?? '', ...withPeriod(period) }),
    onError: logFailure('services'),
  });
  const list = services.data ?? [];
  const service = list.find((s) => s.name === serviceChoice)?.name ?? list[0]?.name ?? null;

  const grades = useScreenData({
    account: activeProfileId,
    args: [classId, service, period],
    enabled: ready && service !== null,
    load: () =>
      invoke('data_fetch_grades', { class: classId ?? '', service: service ?? '', ...withPeriod(period) }),
    onError: logFailure('grades'),
  });

  const error = services.error ?? grades.error;
  return {
    services: list,
    servicesLoading: services.loading,
    service,
    chooseService: setServiceChoice,
    page: grades.data,
    gradesLoading: grades.loading,
    error,
    retry: services.error !== undefined ? services.retry : grades.retry,
  };
}
