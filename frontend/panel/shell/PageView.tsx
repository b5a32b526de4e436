import { Component, Suspense, type ReactNode } from "react";
import type { PageProps } from "../navigate";
import { routeEntry } from "../routes";
import { errorText } from "../../core/log";

/** The page of one route, loaded on first use. */
export function PageView(props: PageProps) {
  const View = routeEntry(props.route).view;
  return (
    <PageErrorBoundary key={props.route}>
      <Suspense fallback={<p className="hint page-loading">Loading…</p>}>
        <View {...props} />
      </Suspense>
    </PageErrorBoundary>
  );
}

// A page that fails to load or render says so instead of blanking the window.
class PageErrorBoundary extends Component<{ children: ReactNode }, { message: string | null }> {
  override state = { message: null as string | null };

  static getDerivedStateFromError(error: unknown) {
    return { message: errorText(error) };
  }

  override componentDidCatch(error: unknown) {
    console.error("Panel page failed", error);
  }

  override render() {
    if (this.state.message !== null)
      return <div className="error-box">This page couldn't be shown: {this.state.message}</div>;
    return this.props.children;
  }
}
