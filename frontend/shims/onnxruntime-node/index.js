throw new Error("Only the web build of the speech engine is installed.");
