// The new-discussion dialog, openable from any screen of the signed-in frame.
// Its code loads the first time it opens; closing unmounts it, so each
// opening starts clean.
import { lazy, Suspense } from 'react';
import { useCompose } from '../../shared/dialogsContext';

const NewDiscussionDialog = lazy(() =>
  import('./NewDiscussionDialog').then((m) => ({ default: m.NewDiscussionDialog })),
);

export function ComposeOverlay() {
  const { isComposeOpen, composeOptions, closeCompose } = useCompose();
  if (!isComposeOpen) return null;
  return (
    // Its own boundary: the frame around it must not blank while the code loads.
    <Suspense fallback={null}>
      <NewDiscussionDialog direct={composeOptions.directRecipient} onClose={closeCompose} />
    </Suspense>
  );
}
