import { useSearchParams } from 'react-router';
import { announce } from '../../shared/announcer';
import { useAuth } from '../../app/auth';
import { LoginView } from './LoginView';

/** The route element of "/": the sign-in page over the app-wide auth manager. */
export function LoginPage() {
  const auth = useAuth();
  const [params] = useSearchParams();
  return <LoginView auth={auth} adding={params.has('add')} announce={announce} />;
}
