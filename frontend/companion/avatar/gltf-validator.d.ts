// The parts of the validator's interface the model test reads.
declare module "gltf-validator" {
  interface ValidationMessage {
    code: string;
    message: string;
    severity: number; // 0 error, 1 warning, 2 information, 3 hint
    pointer?: string;
  }
  interface ValidationReport {
    issues: { numErrors: number; numWarnings: number; messages: ValidationMessage[] };
    info?: { totalTriangleCount?: number; extensionsUsed?: string[] };
  }
  export function validateBytes(data: Uint8Array, options?: Record<string, unknown>): Promise<ValidationReport>;
}
