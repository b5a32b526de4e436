import { useEffect, useState } from "react";

/** The latest value a service publishes; `initial` until it first does. */
export function useSubscription<T>(
  subscribe: ((listener: (value: T) => void) => () => void) | null,
  initial: T,
): T {
  const [value, setValue] = useState<T>(initial);
  useEffect(() => {
    if (!subscribe) return;
    return subscribe(setValue);
  }, [subscribe]);
  return value;
}
