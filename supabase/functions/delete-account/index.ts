// delete-account: deletes the calling user and, through the ON DELETE CASCADE foreign keys
// of the schema, every row that belonged to them.
//
// The caller is identified with their own access token (auth.getUser checks signature,
// expiry and that the session is still alive); only then does the service role delete
// that one user. Answers {"deleted":true}, or {"error":"…"} with a 4xx/5xx status.

import { createClient } from "npm:@supabase/supabase-js@2";

const json = (status: number, body: unknown) =>
  new Response(JSON.stringify(body), {
    status,
    headers: { "Content-Type": "application/json" },
  });

Deno.serve(async (req: Request) => {
  if (req.method !== "POST") {
    return json(405, { error: "Method not allowed" });
  }
  const authorization = req.headers.get("Authorization") ?? "";
  const token = authorization.startsWith("Bearer ") ? authorization.slice(7).trim() : "";
  if (!token) {
    return json(401, { error: "Missing authorization header" });
  }

  const url = Deno.env.get("SUPABASE_URL");
  const serviceKey = Deno.env.get("SUPABASE_SERVICE_ROLE_KEY");
  if (!url || !serviceKey) {
    return json(500, { error: "Function is not configured" });
  }
  const admin = createClient(url, serviceKey, {
    auth: { autoRefreshToken: false, persistSession: false },
  });

  const { data, error } = await admin.auth.getUser(token);
  if (error || !data?.user) {
    return json(401, { error: "Invalid JWT" });
  }

  const { error: deleteError } = await admin.auth.admin.deleteUser(data.user.id);
  if (deleteError) {
    return json(500, { error: "Account deletion failed" });
  }
  return json(200, { deleted: true });
});
