// The shell page API lands here.
