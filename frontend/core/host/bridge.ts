/** What the transport and stores need of the host bridge; the desktop host supplies it. */
export interface Bridge {
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  createChannel<T>(onMessage: (message: T) => void): BridgeChannel;
}

export interface BridgeChannel {
  /** The reference to pass as an argument value. */
  readonly ref: string;
  close(): void;
}
